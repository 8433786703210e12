#pragma once
// The audit tab of a binding: the latest power actions the backend recorded, newest first as
// it sends them, each with its outcome, actor and duration.
#include <QList>
#include <QWidget>

#include "models/integration_records.h"

class AuditView : public QWidget {
    Q_OBJECT
public:
    explicit AuditView(const QList<VirtualActionRecord>& records, QWidget* parent = nullptr);

private:
    static QWidget* _actionRow(const VirtualActionRecord& record);
};
