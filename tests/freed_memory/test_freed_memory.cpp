// Memory a thread frees goes back to the system, also after the thread once freed a big block.
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/freed_memory.h"

namespace {

double residentMb() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long size = 0, resident = 0;
    const int read = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    return read == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Keeps the compiler from leaving out a block that is made and freed unused.
void keep(char* block) {
    asm volatile("" : : "r"(block) : "memory");
}

// What reading a big answer leaves behind: one big block freed (the body), then many small
// ones (the parsed values) made and freed. Returns how much of the small ones' memory is
// still resident once they are all freed.
double residentAfterABigRead() {
    constexpr size_t kBigBlock = 24 * 1024 * 1024;
    constexpr size_t kSmallBlock = 4096;
    constexpr int kSmallBlocks = 10000;  // 40 MB
    char* big = static_cast<char*>(std::malloc(kBigBlock));
    std::memset(big, 1, kBigBlock);
    keep(big);
    std::free(big);

    const double before = residentMb();
    std::vector<char*> small(kSmallBlocks);
    for (char*& block : small) {
        block = static_cast<char*>(std::malloc(kSmallBlock));
        std::memset(block, 1, kSmallBlock);
        keep(block);
    }
    for (char* block : small) std::free(block);
    return residentMb() - before;
}

}  // namespace

class TestFreedMemory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { returnFreedMemoryPromptly(); }

    void theFreedValuesOfABigReadGoBack_data() {
        QTest::addColumn<bool>("onAWorker");
        QTest::newRow("worker thread") << true;
        QTest::newRow("main thread") << false;
    }

    void theFreedValuesOfABigReadGoBack() {
        QFETCH(bool, onAWorker);
        double kept = 0;
        if (onAWorker) {
            std::thread worker([&kept] { kept = residentAfterABigRead(); });
            worker.join();
        } else {
            kept = residentAfterABigRead();
        }
        // 40 MB were made and freed; a few megabytes may stay for the next ones.
        QVERIFY2(kept < 8.0, qPrintable(QStringLiteral("%1 MB still resident").arg(kept)));
    }
};

QTEST_APPLESS_MAIN(TestFreedMemory)
#include "test_freed_memory.moc"
