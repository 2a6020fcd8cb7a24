// ctest-labels: threads
// The logger's line prefixes, and whole lines when threads log at once.
#include <gtest/gtest.h>

#include <thread>

#include "protocol/orvi/OrviLogger.h"

using namespace orvi::r0master;

TEST(OrviLogger, PrefixesAndName) {
    OrviLogger logger("framework.TcpServer");
    // The capture has to start before the first log call, as the output is compared as a whole.
    testing::internal::CaptureStdout();
    logger.orviLogError("failed %d\n", 3);
    logger.orviLogInfo("hello\n");
    logger.orviLogWarning("careful\n");
    // A new name applies to later lines only.
    logger.setName("other");
    logger.orviLogInfo("x\n");
    // The prefix is the method's name and the logger's name; the line end comes from the caller's
    // format.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "orviLogError: framework.TcpServer failed 3\n"
              "orviLogInfo: framework.TcpServer hello\n"
              "orviLogWarning: framework.TcpServer careful\n"
              "orviLogInfo: other x\n");
}

TEST(OrviLogger, ConcurrentCallsStayWhole) {
    const int kLines = 200;
    std::string pieceA(300, 'a'), pieceB(300, 'b');
    testing::internal::CaptureStdout();
    // Each thread has its own logger, so a lock inside one logger object would not keep the lines
    // whole.
    auto run = [&](const char* name, const std::string& piece) {
        OrviLogger logger(name);
        for (int i = 0; i < kLines; ++i) logger.orviLogInfo("%s\n", piece.c_str());
    };
    // std::thread copies its arguments; std::cref passes the long strings by reference.
    std::thread a(run, "A", std::cref(pieceA));
    std::thread b(run, "B", std::cref(pieceB));
    a.join();
    b.join();
    std::string out = testing::internal::GetCapturedStdout();
    std::istringstream lines(out);
    std::string line;
    int countA = 0, countB = 0;
    // Only a complete match counts, so mixed or cut lines fail here and lost ones below.
    while (std::getline(lines, line)) {
        if (line == "orviLogInfo: A " + pieceA)
            ++countA;
        else if (line == "orviLogInfo: B " + pieceB)
            ++countB;
        else
            ADD_FAILURE() << "torn line: " << line.substr(0, 60);
    }
    EXPECT_EQ(countA, kLines);
    EXPECT_EQ(countB, kLines);
}
