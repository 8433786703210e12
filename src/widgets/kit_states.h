#pragma once
// The three placeholder views of a list page (loading, error with retry, empty) and the
// spinner they and the buttons use.
#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "widgets/kit_icons.h"

class QLabel;
class QPushButton;
class QVariantAnimation;

// A circular progress spinner. It turns only while it is shown, so a hidden page costs no
// timer ticks.
class KitSpinner : public QWidget {
    Q_OBJECT
public:
    explicit KitSpinner(int size = 30, qreal stroke = 2.5,
                        std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal _stroke;
    QColor _color;
    QVariantAnimation* _turn;
};

// Centred spinner with a message under it.
class KitLoading : public QWidget {
    Q_OBJECT
public:
    explicit KitLoading(const QString& message, QWidget* parent = nullptr);
    QString message() const { return _message; }

private:
    QString _message;
};

// Centred cloud-off glyph, the failure's text and a "重试" button that calls `onRetry`. The
// message is often the backend's own text, so it is shown as plain text.
class KitError : public QWidget {
    Q_OBJECT
public:
    KitError(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);
    QString message() const;
    QPushButton* retryButton() const { return _retry; }

private:
    QLabel* _message;
    QPushButton* _retry;
    std::function<void()> _onRetry;
};

// Centred glyph, title and optional subtitle for a list with nothing in it.
class KitEmpty : public QWidget {
    Q_OBJECT
public:
    KitEmpty(KitIcon icon, const QString& title, std::optional<QString> subtitle = std::nullopt,
             QWidget* parent = nullptr);
    QString title() const;
    std::optional<QString> subtitle() const;

private:
    QLabel* _title;
    QLabel* _subtitle = nullptr;
};
