/*
 * Tests LogFolderCommand. On open, it makes the logs folder when the folder is missing and hands
 * the path to a FolderOpener, doing both off the calling thread through the Threads seam. Each
 * test joins every thread before it checks the fake file system and opener. A folder that cannot
 * be made is still handed over, with no message.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/log_folder_command.h"
#include "fakes/fake_log_files.h"
#include "fakes/fake_threads.h"

namespace tar {
namespace {

const std::string kProgram = "C:\\TesselAIRun";
const std::string kLogs = kProgram + "\\logs";

struct LogFolderFixture : ::testing::Test {
    // The program folder exists and the logs folder does not.
    LogFolderFixture() { files.putDirectory(kProgram); }
    test::FakeLogFiles files;
    test::FakeFolderOpener opener;
    test::FakeThreads threads;
    LogFolderCommand command{files, opener, threads, kLogs};
};

TEST_F(LogFolderFixture, MakesAMissingFolderThenShowsIt) {
    command.open();
    // open returns before its work is done. joinAll waits for that work to finish.
    threads.joinAll();
    EXPECT_TRUE(files.hasDirectory(kLogs));
    EXPECT_EQ(opener.opened(), std::vector<std::string>{kLogs});
}

TEST_F(LogFolderFixture, AnExistingFolderIsShownAsItIs) {
    files.putDirectory(kLogs);
    files.putFile(kLogs + "\\TesselAIRun-2026-12-13.log", "kept");
    command.open();
    threads.joinAll();
    EXPECT_EQ(files.file(kLogs + "\\TesselAIRun-2026-12-13.log"), "kept");
    EXPECT_EQ(opener.opened(), std::vector<std::string>{kLogs});
}

TEST_F(LogFolderFixture, AFolderThatCannotBeMadeIsStillHandedToTheShellWithoutAWord) {
    // With failWrites on, the fake also fails to make the folder.
    files.failWrites(true);
    command.open();
    threads.joinAll();
    EXPECT_FALSE(files.hasDirectory(kLogs));
    EXPECT_EQ(opener.opened(), std::vector<std::string>{kLogs});
}

TEST_F(LogFolderFixture, TheCallerNeverDoesTheWorkItself) {
    const auto caller = std::this_thread::get_id();
    std::thread::id worker;
    // This opener records the id of the thread that openFolder runs on.
    struct Recording : FolderOpener {
        std::thread::id* seen;
        void openFolder(const std::string&) override { *seen = std::this_thread::get_id(); }
    } recording;
    recording.seen = &worker;
    LogFolderCommand onWorker(files, recording, threads, kLogs);
    onWorker.open();
    threads.joinAll();
    // A default id would mean openFolder never ran.
    EXPECT_NE(worker, std::thread::id());
    EXPECT_NE(worker, caller);
}

} // namespace
} // namespace tar
