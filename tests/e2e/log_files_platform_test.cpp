// The log folder's file operations on a real disk under Wine: appending with a byte-order mark
// only for a new file, listing only the folder's own files, and the retention rule leaving
// folders, what lies below them and files of other names alone.
#include <gtest/gtest.h>

#include "log/log_retention.h"
#include "platform/win32/win32_log_files.h"
#include "support/e2e.h"

namespace e2e {
namespace {

class LogFilesOnDisk : public ::testing::Test {
  protected:
    std::string path(std::wstring_view relative) const {
        return narrow(dir.path() + L"\\" + std::wstring(relative));
    }
    TempDir dir{L"日志 (x86) R&D"};
    tar::Win32LogFiles files;
};

TEST_F(LogFilesOnDisk, AppendWritesTheHeaderOnlyIntoANewFile) {
    const std::string logs = path(L"logs");
    const std::string file = logs + "\\TesselAIRun-2026-12-13.log";
    // No folder yet: the append fails and leaves nothing; the folder is made on demand.
    EXPECT_FALSE(files.appendBytes(file, "BOM", "one\r\n"));
    EXPECT_TRUE(files.makeDirectory(logs));
    EXPECT_TRUE(files.makeDirectory(logs)) << "an existing folder is fine";
    EXPECT_TRUE(files.appendBytes(file, "BOM", "一\r\n"));
    EXPECT_TRUE(files.appendBytes(file, "BOM", "二\r\n"));
    EXPECT_EQ(readBytes(widen(file)), std::optional<std::string>("BOM一\r\n二\r\n"));

    // A folder where the file should be is not written to.
    EXPECT_FALSE(files.appendBytes(logs, "BOM", "三\r\n"));
    // A folder cannot be made where a file of that name stands.
    EXPECT_FALSE(files.makeDirectory(file));
}

TEST_F(LogFilesOnDisk, RetentionRemovesOnlyOldLogFilesDirectlyInTheFolder) {
    const std::wstring logs = dir.file(L"logs");
    ASSERT_TRUE(CreateDirectoryW(logs.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((logs + L"\\old").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((logs + L"\\TesselAIRun-2019-01-01.log").c_str(), nullptr));
    for (const wchar_t* name :
         {L"TesselAIRun-2020-01-01.log", L"TesselAIRun-2026-11-12.log",
          L"TesselAIRun-2026-11-13.log", L"TesselAIRun-2026-12-13.log",
          L"TesselAIRun-2020-01-01.log.txt", L"说明.txt", L"old\\TesselAIRun-2020-01-01.log",
          L"TesselAIRun-2019-01-01.log\\TesselAIRun-2019-01-01.log"})
        ASSERT_TRUE(writeBytes(logs + L"\\" + name, "x"));

    const auto names = files.fileNames(narrow(logs));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"TesselAIRun-2020-01-01.log", "TesselAIRun-2026-11-12.log",
                                     "TesselAIRun-2026-11-13.log", "TesselAIRun-2026-12-13.log",
                                     "TesselAIRun-2020-01-01.log.txt", "说明.txt"}));

    tar::removeExpiredLogFiles(files, narrow(logs), {2026, 12, 13, 9, 0, 0});

    EXPECT_EQ(listDir(logs), (std::vector<std::wstring>{
                                 L"TesselAIRun-2019-01-01.log", L"TesselAIRun-2020-01-01.log.txt",
                                 L"TesselAIRun-2026-11-13.log", L"TesselAIRun-2026-12-13.log",
                                 L"old", L"说明.txt"}));
    EXPECT_TRUE(fileExists(logs + L"\\old\\TesselAIRun-2020-01-01.log"));
    EXPECT_TRUE(fileExists(logs + L"\\TesselAIRun-2019-01-01.log\\TesselAIRun-2019-01-01.log"));
}

} // namespace
} // namespace e2e
