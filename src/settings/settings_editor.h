#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "platform/files.h"
#include "settings/settings_store.h"
#include "settings/settings_text.h"

namespace tar {

enum class SettingsBox { Tessel, AI, Web };

inline constexpr const char* kSaveWarningCaption = "保存警告";
inline constexpr const char* kAskTesselMissing = "不存在 Tessel DXR 运行文件\r\n要继续保存吗？";
inline constexpr const char* kAskAIMissing = "不存在 AI 运行文件\r\n要继续保存吗？";
inline constexpr const char* kAskNotAnAddress = "云管理地址格式不是正确的网址\r\n要继续保存吗？";
inline constexpr const char* kAskUnsavableCharacters =
    "路径含有设置文件无法保存的字符\r\n要继续保存吗？";

// The settings window's edit boxes and questions as the editing logic drives them; every call
// comes from the window's thread.
class SettingsControls {
  public:
    virtual ~SettingsControls() = default;
    virtual std::string boxText(SettingsBox box) = 0;
    virtual void setBoxText(SettingsBox box, const std::string& text) = 0;
    // A Yes/No question captioned kSaveWarningCaption, Yes the default; true for Yes.
    virtual bool askToContinue(const std::string& question) = 0;
    virtual void close() = 0;
};

// "tag（开）" or "tag（关）": the caption of a toggle after a click or a load.
std::string toggleCaption(std::string_view tag, bool checked);
// A path box names one run file: of several dropped files it takes the first.
std::string droppedFilesText(const std::vector<std::string>& paths);

// What the settings window does when the user acts on it.
class SettingsEditor {
  public:
    SettingsEditor(SettingsControls& controls, SettingsStore& store, Files& files,
                   CodePage& codePage)
        : controls_(controls), store_(store), files_(files), codePage_(codePage) {}

    // The window exists: fill it from the settings file, or create the file from it.
    void onCreated();
    void onFilesDropped(SettingsBox box, const std::vector<std::string>& paths);
    void onTextDropped(SettingsBox box, std::string_view text);
    // Checks the boxes before a save, asking about anything doubtful; false stops the save.
    // Each examined box shows its trimmed text afterwards, even when the user answers No.
    bool validateSettingsForm();
    void onSaveClicked();
    void onCancelClicked() { controls_.close(); }

  private:
    std::string trimmedBox(SettingsBox box);

    SettingsControls& controls_;
    SettingsStore& store_;
    Files& files_;
    CodePage& codePage_;
};

} // namespace tar
