#pragma once
// Stand-in for the body of a rail entry whose page is not built yet. It says what it stands
// for, so a user who lands there is not puzzled.
#include <QString>
#include <QWidget>

// The title of a rail entry and a one-line note under it. `key` ties the page to one
// workspace, as the real page's key will.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(QString title, QString key, QWidget* parent = nullptr);

    static QString note();

    QString title() const { return _title; }
    QString key() const { return _key; }

private:
    QString _title;
    QString _key;
};
