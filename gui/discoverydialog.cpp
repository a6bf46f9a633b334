/*
 * Runs one of three network searches on a background thread and lists the devices found, so that
 * the user can pick which to add. The thread touches no widget: it emits signals, which reach the
 * list and status slots queued on the dialog's own thread. The device vector and the list widget
 * are filled and cleared together, so a row number serves as the index of its device. A run is
 * stopped by raising the abort flag and then joining, and the flag is lowered only once the old
 * thread has ended.
 */
#include "gui/discoverydialog.h"

#include "discovery/devicerecord.h"
#include "discovery/hostscan.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

DiscoveryDialog::DiscoveryDialog(QWidget* parent) : QDialog(parent)
{
    // The device signal is delivered queued, so Qt has to store a copy of its argument and needs
    // the type registered for that.
    qRegisterMetaType<FoundDevice>();
    rtsp_scan = [](const std::function<void(const FoundDevice&)>& post,
                   const std::atomic<bool>* abort) {
        ScanOptions options;
        options.timeout_per_host = RTSP_TIMEOUT_PER_HOST;
        options.abort = abort;
        scan_rtsp_cameras_streaming(post, options);
    };
    ssdp_search = [](int timeout, const std::atomic<bool>* abort) {
        return discover_onvif_devices(timeout, abort);
    };
    onvif_search = [](int timeout, const OnvifLogin& login, const std::atomic<bool>* abort) {
        const OnvifSearch search = find_onvif_cameras(timeout, login, abort);
        // Repacked into the result type of the SSDP search, so that the worker handles both
        // methods through one path.
        return SsdpSearch{search.devices, search.error};
    };

    setWindowTitle(QStringLiteral("Discover IP Cameras"));
    status_label = new QLabel(QStringLiteral("Select method and click 'Scan'"), this);
    method_combo = new QComboBox(this);
    method_combo->addItems({QStringLiteral("Scan RTSP Cameras (Recommended)"),
                            QStringLiteral("Discover ONVIF Devices (SSDP)"),
                            QStringLiteral("Discover ONVIF Cameras (WS-Discovery)")});
    list_widget = new QListWidget(this);
    list_widget->setSelectionMode(QAbstractItemView::MultiSelection);
    progress_bar = new QProgressBar(this);
    // An empty range makes the bar show a busy animation, as the run reports no measure of its
    // progress.
    progress_bar->setRange(0, 0);
    progress_bar->hide();
    // Controls without a visible label of their own still need a name.
    method_combo->setAccessibleName(QStringLiteral("Discovery method"));
    list_widget->setAccessibleName(QStringLiteral("Found devices"));
    progress_bar->setAccessibleName(QStringLiteral("Scanning"));
    auto* user_label = new QLabel(QStringLiteral("User:"), this);
    user_edit = new QLineEdit(this);
    user_edit->setAccessibleName(QStringLiteral("User"));
    user_label->setBuddy(user_edit);
    auto* password_label = new QLabel(QStringLiteral("Password:"), this);
    password_edit = new QLineEdit(this);
    password_edit->setEchoMode(QLineEdit::Password);
    password_edit->setAccessibleName(QStringLiteral("Password"));
    password_label->setBuddy(password_edit);
    auto* login = new QHBoxLayout;
    login->addWidget(user_label);
    login->addWidget(user_edit);
    login->addWidget(password_label);
    login->addWidget(password_edit);
    scan_btn = new QPushButton(QStringLiteral("Scan"), this);
    add_btn = new QPushButton(QStringLiteral("Add Selected"), this);
    add_btn->setEnabled(false);
    cancel_btn = new QPushButton(QStringLiteral("Cancel"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(scan_btn);
    buttons->addWidget(add_btn);
    buttons->addWidget(cancel_btn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_label);
    layout->addWidget(method_combo);
    layout->addLayout(login);
    layout->addWidget(list_widget);
    layout->addWidget(progress_bar);
    layout->addLayout(buttons);
    setFixedSize(500, 440);
    // Tab goes through the controls in the order they are seen.
    setTabOrder(method_combo, user_edit);
    setTabOrder(user_edit, password_edit);
    setTabOrder(password_edit, list_widget);

    connect(method_combo, &QComboBox::currentIndexChanged, this,
            &DiscoveryDialog::on_method_change);
    // The entries were added before the signal was connected, so the sign-in fields get their
    // first state from this call: method 0 is selected and both are disabled.
    on_method_change();
    connect(scan_btn, &QPushButton::clicked, this, &DiscoveryDialog::start_discovery);
    connect(add_btn, &QPushButton::clicked, this, &DiscoveryDialog::on_add);
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_widget, &QListWidget::itemSelectionChanged, this,
            &DiscoveryDialog::on_selection_change);
    // The run posts from its own thread; these arrive queued, in order.
    connect(this, &DiscoveryDialog::device_found, this, &DiscoveryDialog::_on_device_found,
            Qt::QueuedConnection);
    connect(this, &DiscoveryDialog::discovery_failed, this, &DiscoveryDialog::_on_discovery_failed,
            Qt::QueuedConnection);
    connect(this, &DiscoveryDialog::discovery_finished, this,
            &DiscoveryDialog::_on_discovery_finished, Qt::QueuedConnection);
}

DiscoveryDialog::~DiscoveryDialog()
{
    // The flag goes up before the join, which would otherwise wait for the whole search. The join
    // itself can't be left out: destroying a std::thread that is still joinable terminates the
    // program, and the worker uses members of this object.
    _abort = true;
    finish_run();
}

void DiscoveryDialog::done(int result)
{
    // However the dialog closes, a run still going is no longer wanted: it
    // ends within moments (every wait watches the flag) instead of going on
    // unseen until the window closes.
    _abort = true;
    // Nothing is joined here, so closing doesn't block the interface; the next start or the
    // destructor collects the thread.
    QDialog::done(result);
}

void DiscoveryDialog::finish_run()
{
    // False before the first run and after an earlier join, so this may be called at any time and
    // repeatedly.
    if (_run.joinable())
        _run.join();
}

void DiscoveryDialog::on_method_change()
{
    // Index 2 is the third entry added to the combo box. The worker picks its search by the same
    // numbers, so a change in the order of entries must be made in all three places.
    const bool onvif = method_combo->currentIndex() == 2;
    user_edit->setEnabled(onvif);
    password_edit->setEnabled(onvif);
}

void DiscoveryDialog::start_discovery()
{
    // Both controls stay disabled until the finished signal is handled, which keeps the button
    // from starting a second run meanwhile.
    scan_btn->setEnabled(false);
    method_combo->setEnabled(false);
    const int method = method_combo->currentIndex();
    // Taken now: the run must not read widgets from its thread.
    const OnvifLogin login{user_edit->text().toStdString(), password_edit->text().toStdString()};
    status_label->setText(QStringLiteral("Scanning network..."));
    list_widget->clear();
    devices.clear();
    progress_bar->show();
    add_btn->setEnabled(false);
    // The previous run has posted its end already, or was told to stop when
    // the dialog last closed, so this join is at most moments.
    finish_run();
    // Lowered only after the join: done earlier, a run told to stop could miss the request and
    // carry on.
    _abort = false;
    _run_done = false;
    // The thread keeps its own copies of the method and the login, so the worker's reference stays
    // valid after this function returns.
    _run = std::thread(&DiscoveryDialog::_discover_worker, this, method, login);
}

void DiscoveryDialog::_discover_worker(int method, const OnvifLogin& login)
{
    // Runs on the background thread: it touches no widget and no member but
    // the methods and the abort flag, and only posts signals.
    try {
        if (method == 0) {
            // This search hands over each device as it is found, while the other two return their
            // whole list at the end.
            rtsp_scan([this](const FoundDevice& device) { emit device_found(device); }, &_abort);
        } else {
            const SsdpSearch search = method == 1 ? ssdp_search(SSDP_TIMEOUT, &_abort)
                                                  : onvif_search(SSDP_TIMEOUT, login, &_abort);
            if (!search.error.empty())
                emit discovery_failed(QString::fromStdString(search.error));
            else
                for (const FoundDevice& device : search.devices)
                    emit device_found(device);
        }
    } catch (const std::exception& e) {
        // An exception that left the thread's function would end the program, so it is turned into
        // a failure message.
        emit discovery_failed(QString::fromLocal8Bit(e.what()));
    }
    // Sent after success and failure alike, and after any failure message, since its handler is
    // what enables the scan button again.
    emit discovery_finished();
    _run_done = true;
}

void DiscoveryDialog::set_known_cameras(const std::vector<CameraConfig>& records)
{
    _known.clear();
    for (const CameraConfig& record : records) {
        const CameraConfig port = record.value("port", CameraConfig(DEFAULT_RTSP_PORT));
        // A port that is missing or not an integer counts as the default one: a record holding the
        // text "8554" is compared under DEFAULT_RTSP_PORT, not 8554.
        _known.emplace_back(record_text(record, "ip", ""),
                            port.is_number_integer() ? port.get<long long>() : DEFAULT_RTSP_PORT);
    }
}

bool DiscoveryDialog::is_known(const FoundDevice& device) const
{
    // Built by the same conversion that adding uses, so the comparison is with the address and
    // port that would be added. Both must match: a known address on another port counts as new.
    const CameraConfig record = record_for_device(device);
    const std::pair<std::string, long long> place{record_text(record, "ip", ""),
                                                  record["port"].get<long long>()};
    return std::find(_known.begin(), _known.end(), place) != _known.end();
}

void DiscoveryDialog::_on_device_found(const FoundDevice& device)
{
    devices.push_back(device);
    // Built in one pass: a name may hold "%1" itself.
    list_widget->addItem(QString::fromStdString(device.name) +
                         (device.sign_in_needed
                              ? QStringLiteral(" (sign-in needed)")
                              : QStringLiteral(" (") + QString::number(device.streams.size()) +
                                    QStringLiteral(" stream)")) +
                         (is_known(device) ? QStringLiteral(" (already added)") : QString()));
    status_label->setText(QStringLiteral("Found %1 device(s)").arg(devices.size()));
}

void DiscoveryDialog::_on_discovery_failed(const QString& reason)
{
    status_label->setText(QStringLiteral("Discovery failed: ") + reason);
}

void DiscoveryDialog::_on_discovery_finished()
{
    progress_bar->hide();
    scan_btn->setEnabled(true);
    method_combo->setEnabled(true);
    // A failure's reason stays on display instead of being replaced. The test relies on the
    // opening words set by the failure handler, so the two texts must change together.
    if (devices.empty() && !status_label->text().startsWith(QStringLiteral("Discovery failed")))
        status_label->setText(QStringLiteral("No cameras found."));
}

void DiscoveryDialog::on_selection_change()
{
    add_btn->setEnabled(!list_widget->selectedItems().isEmpty());
}

void DiscoveryDialog::on_add()
{
    const QList<QListWidgetItem*> selected = list_widget->selectedItems();
    if (selected.isEmpty())
        return;
    for (QListWidgetItem* item : selected) {
        const int row = list_widget->row(item);
        if (row >= 0 && std::size_t(row) < devices.size())
            emit camera_selected(record_for_device(devices[std::size_t(row)]));
    }
    // Accepting ends in done(), which also stops a search still running when the selection is
    // added.
    accept();
}
