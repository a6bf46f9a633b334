#include "gui/camerasettings.h"

#include "core/streamchoice.h"
#include "stream/streamsource.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSize>
#include <QVBoxLayout>

namespace
{

constexpr Resolution RES_480P{640, 480};

} // namespace

CameraSettings::CameraSettings(QWidget* parent, const CameraConfig& preset) : QDialog(parent)
{
    init_gui();
    if (preset.is_object() && !preset.empty())
        load_preset(preset);
}

CameraSettings::~CameraSettings()
{
    // A test under way is interrupted: it gives up within a tenth of a second.
    _testing = false;
    if (_test.joinable())
        _test.join();
}

void CameraSettings::init_gui()
{
    name_line_edit = new QLineEdit(this);
    name_line_edit->setPlaceholderText(QStringLiteral("optional, e.g. Front Door"));
    protocol_line_edit = new QLineEdit(this);
    protocol_line_edit->setPlaceholderText(QStringLiteral("rtsp"));
    user_line_edit = new QLineEdit(this);
    password_line_edit = new QLineEdit(this);
    password_line_edit->setEchoMode(QLineEdit::Password);
    ip_line_edit = new QLineEdit(this);
    port_line_edit = new QLineEdit(this);
    port_line_edit->setPlaceholderText(QString::number(DEFAULT_RTSP_PORT));
    ip_line_edit->setPlaceholderText(
        QStringLiteral("address, or paste rtsp://user:pass@host/path"));
    // A whole address at once (pasted, dropped), or typed and left: not
    // while it is being typed, when it is not whole yet.
    connect(ip_line_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.size() - _ip_text_before.size() > 1)
            take_pasted_url(text);
        _ip_text_before = ip_line_edit->text();
    });
    connect(ip_line_edit, &QLineEdit::editingFinished, this,
            [this] { take_pasted_url(ip_line_edit->text()); });
    stream_combo = new QComboBox(this);
    stream_combo->setEditable(true);
    stream_combo->setInsertPolicy(QComboBox::NoInsert);
    video_res_combo_box = new QComboBox(this);
    // "Full" is the camera's own size; Test chooses it once it has seen it.
    for (const auto& [text, res] :
         {std::pair{"720p", DEFAULT_RESOLUTION}, std::pair{"480p", RES_480P},
          std::pair{"Full", FULL_RESOLUTION}})
        video_res_combo_box->addItem(QString::fromLatin1(text), QSize(res.width, res.height));
    small_stream_combo = new QComboBox(this);
    small_stream_combo->addItem(QStringLiteral("Automatic"), QString::fromLatin1(AUTOMATIC_STREAM));
    small_stream_combo->setToolTip(
        QStringLiteral("Automatic: the smallest stream that fills the view, larger ones when the "
                       "camera is shown larger"));
    small_stream_combo->setEnabled(false);
    add_button = new QPushButton(QStringLiteral("OK"), this);
    add_button->setDefault(true);
    connect(add_button, &QPushButton::clicked, this, &CameraSettings::on_add);
    cancel_button = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    test_button = new QPushButton(QStringLiteral("Test"), this);
    test_button->setToolTip(QStringLiteral("Open the stream once and say what it sends"));
    connect(test_button, &QPushButton::clicked, this, &CameraSettings::on_test);
    test_result_label = new QLabel(this);
    test_result_label->setWordWrap(true);
    test_result_label->setAccessibleName(QStringLiteral("Test result"));

    auto* labels = new QVBoxLayout;
    auto* fields = new QVBoxLayout;
    const std::pair<const char*, QWidget*> rows[] = {
        {"Name", name_line_edit},
        {"Protocol", protocol_line_edit},
        {"User", user_line_edit},
        {"Password", password_line_edit},
        {"IP", ip_line_edit},
        {"Port", port_line_edit},
        {"Stream Path", stream_combo},
        {"Resolution", video_res_combo_box},
        {"Stream for small views", small_stream_combo}};
    for (const auto& [text, field] : rows) {
        auto* label = new QLabel(QString::fromLatin1(text), this);
        label->setBuddy(field); // screen readers name each field by its label
        labels->addWidget(label);
        fields->addWidget(field);
    }
    auto* columns = new QHBoxLayout;
    columns->addLayout(labels);
    columns->addLayout(fields);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(test_button);
    buttons->addWidget(test_result_label, 1);
    buttons->addWidget(add_button);
    buttons->addWidget(cancel_button);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(buttons);

    setWindowTitle(QStringLiteral("Camera Settings"));
    // Taller and wider than the first form: the name, the stream for small
    // views, and Test with its answer.
    setFixedSize(460, 320);
}

void CameraSettings::load_preset(const CameraConfig& preset)
{
    auto text = [&](const char* key, const char* fallback) {
        return QString::fromStdString(record_text(preset, key, fallback));
    };
    name_line_edit->setText(text("name", ""));
    _preset_named = !name_line_edit->text().isEmpty();
    protocol_line_edit->setText(text("protocol", "rtsp"));
    user_line_edit->setText(text("user", ""));
    password_line_edit->setText(text("password", ""));
    ip_line_edit->setText(text("ip", ""));
    port_line_edit->setText(text("port", "554"));

    stream_combo->clear();
    if (const auto streams = preset.find("streams");
        streams != preset.end() && streams->is_array()) {
        for (const auto& candidate : *streams) {
            if (!candidate.is_object())
                continue;
            const QString path = QString::fromStdString(record_text(candidate, "path", ""));
            const QString label = QString::fromStdString(record_text(candidate, "label", ""));
            stream_combo->addItem(QStringLiteral("%1 (%2)").arg(label, path), path);
        }
    }
    stream_combo->setEditText(text("stream_path", ""));

    small_stream_combo->clear();
    small_stream_combo->addItem(QStringLiteral("Automatic"), QString::fromLatin1(AUTOMATIC_STREAM));
    const std::vector<StreamOption> options = stream_options(preset);
    for (const StreamOption& option : options) {
        QString shown = QString::fromStdString(option.label.empty() ? option.path : option.label);
        if (option.size_known())
            shown += QStringLiteral(" (%1×%2)").arg(option.width).arg(option.height);
        small_stream_combo->addItem(shown, QString::fromStdString(option.path));
    }
    _preset_small_stream = preset.contains("grid_stream");
    const int chosen =
        small_stream_combo->findData(QString::fromStdString(grid_stream_choice(preset)));
    small_stream_combo->setCurrentIndex(std::max(0, chosen));
    // A camera with one stream has nothing to choose.
    small_stream_combo->setEnabled(options.size() > 1);

    QSize size(DEFAULT_RESOLUTION.width, DEFAULT_RESOLUTION.height);
    if (preset.contains("resolution")) {
        const Resolution res = record_resolution(preset);
        size = QSize(res.width, res.height);
    }
    // A size of another kind (written by hand) is kept as it is.
    if (video_res_combo_box->findData(size) < 0)
        video_res_combo_box->addItem(QStringLiteral("%1×%2").arg(size.width()).arg(size.height()),
                                     size);
    video_res_combo_box->setCurrentIndex(video_res_combo_box->findData(size));
}

std::optional<long long> CameraSettings::parse_port(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        if (!text.isEmpty())
            return std::nullopt; // white space only is not a number
        return DEFAULT_RTSP_PORT;
    }
    bool ok = false;
    const long long port = trimmed.toLongLong(&ok, 10);
    // Only a port a camera can have: whatever the dialog accepts loads back.
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

std::string CameraSettings::chosen_stream_path() const
{
    const QString shown = stream_combo->currentText();
    for (int i = 0; i < stream_combo->count(); ++i)
        if (stream_combo->itemText(i) == shown && stream_combo->itemData(i).isValid())
            return stream_combo->itemData(i).toString().toStdString();
    return shown.trimmed().toStdString();
}

std::optional<CameraConfig> CameraSettings::form_record()
{
    const std::optional<long long> port = parse_port(port_line_edit->text());
    if (!port) {
        QMessageBox::warning(this, QStringLiteral("Camera Settings"),
                             QStringLiteral("The port must be a whole number, for example 554."));
        port_line_edit->setFocus();
        return std::nullopt;
    }
    if (ip_line_edit->text().trimmed().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Camera Settings"),
                             QStringLiteral("The camera's address (IP) is empty."));
        ip_line_edit->setFocus();
        return std::nullopt;
    }
    // A whole address left in the field is split into the fields first; what
    // does not split is refused, so that no password reaches the list file
    // as a part of the address.
    if (!is_host_text(ip_line_edit->text().trimmed().toStdString()))
        take_pasted_url(ip_line_edit->text());
    if (!is_host_text(ip_line_edit->text().trimmed().toStdString())) {
        QMessageBox::warning(
            this, QStringLiteral("Camera Settings"),
            QStringLiteral("The address (IP) must be the camera's host name or address alone. "
                           "Put the user and the password in their own fields, or paste the "
                           "whole address with the password's special characters "
                           "percent-encoded (/ as %2F, # as %23, ? as %3F, @ as %40)."));
        ip_line_edit->setFocus();
        return std::nullopt;
    }
    const QSize chosen = video_res_combo_box->currentData().toSize();
    const Resolution res{chosen.width(), chosen.height()};
    const QString protocol = protocol_line_edit->text();

    CameraConfig record = CameraConfig::object();
    const QString name = name_line_edit->text().trimmed();
    if (!name.isEmpty() || _preset_named)
        record["name"] = name.toStdString();
    record["protocol"] = protocol.isEmpty() ? std::string("rtsp") : protocol.toStdString();
    record["user"] = user_line_edit->text().toStdString();
    record["password"] = password_line_edit->text().toStdString();
    record["ip"] = ip_line_edit->text().trimmed().toStdString();
    record["port"] = *port;
    record["stream_path"] = chosen_stream_path();
    record["resolution"] = CameraConfig::array({res.width, res.height});
    // Written where chosen: a record that never had it keeps its form.
    const std::string small = small_stream_combo->currentData().toString().toStdString();
    if (small != AUTOMATIC_STREAM || _preset_small_stream)
        record["grid_stream"] = small;
    return record;
}

void CameraSettings::on_add()
{
    const std::optional<CameraConfig> record = form_record();
    if (!record)
        return;
    emit camera_settings_start(*record);
    accept();
}

bool CameraSettings::passed_test()
{
    if (!_passed)
        return false;
    const std::optional<CameraConfig> record = form_record();
    return record && build_stream_url(*record) == _tested_url;
}

void CameraSettings::take_pasted_url(const QString& text)
{
    if (!text.contains(QLatin1String("://")))
        return;
    const std::optional<CameraConfig> fields = fields_from_url(text.toStdString());
    if (!fields)
        return;
    auto field = [&](const char* key) {
        return QString::fromStdString(record_text(*fields, key, ""));
    };
    protocol_line_edit->setText(field("protocol"));
    user_line_edit->setText(field("user"));
    password_line_edit->setText(field("password"));
    port_line_edit->setText(fields->contains("port") ? field("port") : QString());
    stream_combo->setEditText(field("stream_path"));
    ip_line_edit->setText(field("ip"));
    _ip_text_before = ip_line_edit->text();
}

void CameraSettings::on_test()
{
    if (_test.joinable())
        return;
    const std::optional<CameraConfig> record = form_record();
    if (!record)
        return;
    const std::string url = build_stream_url(*record);
    test_button->setEnabled(false);
    test_result_label->setText(QStringLiteral("Testing…"));
    _testing = true;
    _tested_url = url;
    _test = std::thread([this, url] {
        constexpr int OPEN_TIMEOUT_MS = 10000;
        constexpr int READ_TIMEOUT_MS = 5000;
        StreamSource::Opening opened =
            StreamSource::open(url, _testing, OPEN_TIMEOUT_MS, READ_TIMEOUT_MS);
        QString result;
        bool got = false;
        if (!opened.stream) {
            result = QString::fromStdString(open_failure_text(opened.failure, opened.codec));
        } else {
            // The first picture may wait for the camera's next key frame.
            Frame picture;
            for (int reads = 0; reads < 20 && _testing && !got && !opened.stream->ended(); ++reads)
                got = opened.stream->read(picture);
            const QString codec = QString::fromStdString(opened.stream->codec_name()).toUpper();
            result = got ? QStringLiteral("Found %1 %2x%3")
                               .arg(codec)
                               .arg(picture.cols)
                               .arg(picture.rows)
                         : QStringLiteral("%1 opened, but no picture came").arg(codec);
        }
        opened.stream.reset(); // its goodbye to the camera, here, not in the window
        QMetaObject::invokeMethod(
            this, [this, result, got] { end_test(result, got); }, Qt::QueuedConnection);
    });
}

void CameraSettings::end_test(const QString& result, bool passed)
{
    if (_test.joinable())
        _test.join();
    _testing = false;
    _passed = passed;
    // The camera's own size is known now: shown whole, not shrunk.
    if (passed)
        video_res_combo_box->setCurrentIndex(
            video_res_combo_box->findData(QSize(FULL_RESOLUTION.width, FULL_RESOLUTION.height)));
    test_button->setEnabled(true);
    test_result_label->setText(result);
    emit test_finished();
}
