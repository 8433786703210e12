#include "ops_fixture.h"
class TestOpsTabs : public OpsFixture {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }
};
QTEST_MAIN(TestOpsTabs)
#include "test_ops_tabs.moc"
