// The heap made ready before the first window is built: the window's backing store and the
// screen's small blocks come out of memory that is already mapped.
#include "platform/heap_ahead.h"

#include <QtTest>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace {

long faultsSoFar() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The page faults taken while fresh blocks of `size` bytes, `count` of them, are written a byte
// per page, as a painter or a constructor first writes them.
long faultsWriting(std::size_t size, int count) {
    std::vector<volatile char*> blocks;
    for (int i = 0; i < count; ++i) blocks.push_back(static_cast<volatile char*>(std::malloc(size)));
    const long before = faultsSoFar();
    for (volatile char* block : blocks)
        for (std::size_t at = 0; at < size; at += 4096) block[at] = 1;
    const long taken = faultsSoFar() - before;
    for (volatile char* block : blocks) std::free(const_cast<char*>(block));
    return taken;
}

} // namespace

class HeapAheadTest : public QObject {
    Q_OBJECT
private slots:
    // Each row's block is larger than any before it, so that it would be mapped on its own (and
    // faulted in a page at a time) had nothing been prepared.
    void firstFrameBlocksTakeNoPageFaults_data() {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<int>("preparedMb");
        QTest::addColumn<int>("blockMb");
        QTest::newRow("on this thread, a 1280x800 backing store") << false << 8 << 4;
        QTest::newRow("beside this thread, a larger window's") << true << 20 << 16;
    }
    void firstFrameBlocksTakeNoPageFaults() {
        QFETCH(bool, beside);
        QFETCH(int, preparedMb);
        QFETCH(int, blockMb);
        const std::size_t block = std::size_t(blockMb) << 20;
        // The fault this is about: such a block is faulted in a page at a time.
        if (faultsWriting(block, 1) < long(block / 4096 / 2)) QSKIP("pages are not faulted in one at a time here");
        const std::size_t prepared = std::size_t(preparedMb) << 20;
        const bool done =
            beside ? mapHeapAheadBeside(std::size_t(2) << 20, prepared).get() : mapHeapAhead(prepared);
        if (!done) QSKIP("the heap cannot be prepared here");
        QVERIFY2(faultsWriting(block, 1) < 16, "the window's block was faulted in");
        QVERIFY2(faultsWriting(512, 2000) < 16, "the screen's small blocks were faulted in");
    }
};

QTEST_APPLESS_MAIN(HeapAheadTest)
#include "test_heap_ahead.moc"
