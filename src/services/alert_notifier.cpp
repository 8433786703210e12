#include "services/alert_notifier.h"

namespace {

// Stands in while no notifier is installed: the notification is dropped.
class NoAlertNotifier : public AlertNotifier {
public:
    void show(const QString&, const QString&, ClickAction) override {}
};

std::unique_ptr<AlertNotifier>& slot() {
    static std::unique_ptr<AlertNotifier> notifier;
    return notifier;
}

}  // namespace

AlertNotifier& AlertNotifier::instance() {
    static NoAlertNotifier none;
    auto& notifier = slot();
    return notifier ? *notifier : none;
}

void AlertNotifier::setInstance(std::unique_ptr<AlertNotifier> notifier) {
    slot() = std::move(notifier);
}
