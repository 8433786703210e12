#pragma once
// A widget put into a shown top-level window, so it gets real geometry and paints.
#include <QSize>
#include <QTest>
#include <QWidget>
#include <memory>

struct Shown {
    explicit Shown(QWidget* content, QSize size = {600, 400}) : holder(new QWidget) {
        content->setParent(holder.get());
        content->setGeometry(QRect(QPoint(0, 0), size));
        holder->resize(size);
        holder->show();
        QVERIFY2(QTest::qWaitForWindowExposed(holder.get()), "window not exposed");
    }
    std::unique_ptr<QWidget> holder;
};
