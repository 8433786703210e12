#pragma once
// The inventory tab of a binding: the platform's summary, its hosts and clusters, and its
// virtual machines with their power control and adoption button. Each section stands or fails
// on its own. The view only shows and reports; the page runs the actions.
#include <QHash>
#include <QScrollArea>
#include <QString>
#include <functional>

#include "models/integration_records.h"
#include "widgets/kit_icons.h"

class GlyphButton;
class PowerChip;

class InventoryView : public QScrollArea {
    Q_OBJECT
public:
    using GuestAction = std::function<void(const VirtualGuest&, const QString&)>;
    using GuestFn = std::function<void(const VirtualGuest&)>;
    using BusyFn = std::function<bool(const QString& platformId)>;

    InventoryView(const VirtualBinding& binding, const VirtualInventory& inventory, BusyFn isBusy,
                  GuestAction onPower, GuestFn onAdopt, QWidget* parent = nullptr);

    // Re-reads which machines are busy and updates their rows in place.
    void refreshBusy();

    // A machine is managed when it runs the agent or already stands for a server record.
    static bool managed(const VirtualGuest& guest);
    // The actions of the five the binding allows, in their fixed order.
    static QStringList allowedActions(const VirtualBinding& binding);

private:
    QWidget* _sectionCard(KitIcon icon, const QString& title, bool ok, bool hasData,
                          const std::optional<QString>& error, QWidget* body);
    QWidget* _summaryBody(const VirtualPlatformSummary& summary);
    QWidget* _nodesBody(const QList<VirtualNode>& nodes);
    QWidget* _guestsBody(const QList<VirtualGuest>& guests);
    QWidget* _guestRow(const VirtualGuest& guest);
    void _openPowerMenu(PowerChip* chip, const VirtualGuest& guest);

    struct RowControls {
        PowerChip* power = nullptr;
        GlyphButton* adopt = nullptr;
    };

    VirtualBinding _binding;
    BusyFn _isBusy;
    GuestAction _onPower;
    GuestFn _onAdopt;
    QHash<QString, RowControls> _rows;  // by platform id
};
