#pragma once

#include "core/cameraconfig.h"
#include "discovery/founddevice.h"
#include "discovery/onvifexchange.h"
#include "discovery/ssdpsearch.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

Q_DECLARE_METATYPE(FoundDevice)

// Finds cameras on the local network in the background, lists them as they
// come, and hands each selected one out as a camera settings record.
class DiscoveryDialog : public QDialog
{
    Q_OBJECT

public:
    // The three methods; replaceable so that tests can drive the dialog.
    using RtspScan = std::function<void(const std::function<void(const FoundDevice&)>& post,
                                        const std::atomic<bool>* abort)>;
    using SsdpSearchRun = std::function<SsdpSearch(int timeout, const std::atomic<bool>* abort)>;
    using OnvifSearchRun = std::function<SsdpSearch(int timeout, const OnvifLogin& login,
                                                    const std::atomic<bool>* abort)>;

    static constexpr std::chrono::milliseconds RTSP_TIMEOUT_PER_HOST{1200};
    static constexpr int SSDP_TIMEOUT = 5;

    explicit DiscoveryDialog(QWidget* parent = nullptr);
    // Ends a run that is still going without waiting for its remaining hosts.
    ~DiscoveryDialog() override;

    // The cameras already in the list: a device found among them is marked
    // "(already added)", so that it is not added twice by mistake.
    void set_known_cameras(const std::vector<CameraConfig>& records);

    void start_discovery();
    // Closing the dialog (Cancel, Escape, Add Selected) stops a running search.
    void done(int result) override;
    // Whether a run's thread is still at work.
    bool run_active() const { return _run.joinable() && !_run_done; }
    void on_selection_change();
    void on_add();

    RtspScan rtsp_scan;
    SsdpSearchRun ssdp_search;
    // WS-Discovery, then the streams of each device under the sign-in typed
    // into the dialog.
    OnvifSearchRun onvif_search;

    QLabel* status_label = nullptr;
    QComboBox* method_combo = nullptr;
    QListWidget* list_widget = nullptr;
    QProgressBar* progress_bar = nullptr;
    // The sign-in for ONVIF devices, used by that method alone.
    QLineEdit* user_edit = nullptr;
    QLineEdit* password_edit = nullptr;
    QPushButton* scan_btn = nullptr;
    QPushButton* add_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    std::vector<FoundDevice> devices;

signals:
    void device_found(const FoundDevice& device);
    void discovery_failed(const QString& reason);
    void discovery_finished();
    void camera_selected(const CameraConfig& settings);

private:
    bool is_known(const FoundDevice& device) const;
    std::vector<std::pair<std::string, long long>> _known; // address and port

    void _discover_worker(int method, const OnvifLogin& login);
    void on_method_change();
    void _on_device_found(const FoundDevice& device);
    void _on_discovery_failed(const QString& reason);
    void _on_discovery_finished();
    void finish_run();

    std::thread _run;
    std::atomic<bool> _abort{false};
    std::atomic<bool> _run_done{false};
};
