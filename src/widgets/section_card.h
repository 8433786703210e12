#pragma once
// The card that frames a titled section: the dashboard's two panels and the settings page's
// sections. Surface colour, 1-pixel outline, corner radius 14, 18 of inner space; a header line
// (the icon at 16 in teal, 8 of space, the title at 14, weight 600), 16 of space, then the
// body, everything aligned to the start.
#include <QString>
#include <QWidget>

#include "widgets/monitor_glyphs.h"

class QVBoxLayout;

class SectionCard : public QWidget {
    Q_OBJECT
public:
    SectionCard(QWidget* body, AnyIcon icon, const QString& title, QWidget* parent = nullptr);

    QString title() const { return _title; }
    QWidget* body() const { return _body; }
    // Replaces the body; the previous one is deleted.
    void setBody(QWidget* body);

    static constexpr qreal radius = 14;
    static constexpr int padding = 18;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
    QWidget* _body = nullptr;
    QVBoxLayout* _column;
};
