/*
 * Keeps the settings record and the settings file in step. loadSettings reads the file's keys into
 * the shared Settings and fills the window when it is open. saveSettings takes the window's
 * controls into the record and writes them back through ProfileFile, and applySettings turns the
 * record into the flags held in the shared state. The record holds UTF-8; toFileText and
 * fromFileText convert at the file unless it carries a UTF-8 mark. fileMutex_ guards the path, the
 * section and each read or rewrite of the file.
 */
#include "settings/settings_store.h"

#include "settings/profile.h"
#include "settings/settings_text.h"

namespace tar {

namespace {

constexpr const char* kSettingsUpdated = "～★　软件设置已更新　★～";
constexpr const char* kTesselFileMissing = "—☆　Tessel DRX 运行文件不存在　☆—";
constexpr const char* kAIRunsAlone = "—☆　将以独立 AI 运行方式启动　☆—";
constexpr const char* kCannotRead = "—☆　设置文件无法读取　☆—";
constexpr const char* kCannotSave = "—☆　设置文件无法保存　☆—";

// The file stores each switch as "1" or "0", and on load only "1" reads as on.
const char* switchText(bool on) {
    return on ? "1" : "0";
}

} // namespace

void SettingsStore::locateSettingsFile() {
    std::string path = files_.programDirectory() + "\\" + kSettingsFileName;
    std::lock_guard lock(fileMutex_);
    state_.iniPath = path;
    state_.iniSection = kSettingsSection;
}

std::string SettingsStore::toFileText(const std::string& text, ProfileEncoding encoding) {
    return encoding == ProfileEncoding::Utf8 ? text : codePage_.utf8ToCp936(text);
}

std::string SettingsStore::fromFileText(const std::string& bytes, ProfileEncoding encoding) {
    return encoding == ProfileEncoding::Utf8 ? bytes : codePage_.cp936ToUtf8(bytes);
}

bool SettingsStore::loadSettings() {
    // Read once: with the window open the path counts as already located, and the form is filled
    // at the end from what was loaded.
    const bool windowOpen = formIsOpen();
    if (!windowOpen) {
        locateSettingsFile();
    }
    std::unique_lock lock(fileMutex_);
    if (!fileExists(files_, state_.iniPath)) {
        // saveSettings takes fileMutex_ itself, so the lock is dropped first. It writes only while
        // the window is open, so otherwise a missing file stays missing.
        lock.unlock();
        saveSettings();
        return false;
    }
    auto bytes = files_.readBytes(state_.iniPath);
    if (!bytes) {
        // Locked or unreadable: keep what we have, and never write over a file we could not read.
        lock.unlock();
        log_.appendLog(kCannotRead, Warning);
        return false;
    }
    ProfileFile profile(std::move(*bytes));
    const std::string& section = state_.iniSection;
    // A missing key, or a bare name without '=', keeps the record's current value. A present value
    // is converted to UTF-8 and trimmed, so "CloudUrl=" empties the address.
    auto readText = [&](const char* key, const std::string& current) {
        auto value = profile.read(section, key);
        return trimBlanks(value ? fromFileText(*value, profile.encoding()) : current);
    };
    // A present value is on only when it trims to "1": " 1 " is on, while "yes" or "2" is off. A
    // missing key keeps the current switch.
    auto readSwitch = [&](const char* key, bool current) {
        return trimBlanks(profile.read(section, key).value_or(switchText(current))) == "1";
    };
    Settings settings = state_.settings.get();
    settings.TesselPath = readText("TesselPath", settings.TesselPath);
    settings.AIPath = readText("AIPath", settings.AIPath);
    settings.CloudUrl = readText("CloudUrl", settings.CloudUrl);
    settings.AutoRunAI = readSwitch("AutoRunAI", settings.AutoRunAI);
    settings.Guard = readSwitch("Guard", settings.Guard);
    settings.AIFileName = fileNameOf(settings.AIPath, true);
    state_.settings.set(settings);
    lock.unlock();

    if (windowOpen) {
        form_->fill(settings);
    }
    return true;
}

std::optional<std::string> SettingsStore::currentFileBytes(const std::string& path) {
    // A missing file yields an empty text, so the save builds a new file holding just this
    // section. An unreadable one yields nullopt, and nothing is written.
    if (!fileExists(files_, path)) {
        return std::string();
    }
    return files_.readBytes(path);
}

void SettingsStore::saveSettings() {
    // Without the window there are no values to take, so nothing is saved and no warning is
    // logged.
    if (!formIsOpen()) {
        return;
    }
    const SettingsFormValues values = form_->read();
    bool saved = false;
    {
        std::lock_guard lock(fileMutex_);
        Settings settings = state_.settings.get();
        // The record holds what the file will hold: each value on one line.
        settings.TesselPath = withoutLineBreaks(values.tesselPath);
        settings.AIPath = withoutLineBreaks(values.aiPath);
        settings.CloudUrl = withoutLineBreaks(values.cloudUrl);
        settings.AutoRunAI = values.autoRunAI;
        settings.Guard = values.guard;
        // The guard knows the AI service by this name: it must follow a changed path at once,
        // not only at the next load.
        settings.AIFileName = fileNameOf(settings.AIPath, true);
        // The record changes even when the file write below is skipped or fails.
        state_.settings.set(settings);

        // A file that exists but cannot be read is left alone: rewriting it from nothing would
        // lose its other sections.
        if (auto bytes = currentFileBytes(state_.iniPath)) {
            ProfileFile profile(std::move(*bytes));
            const auto encoding = profile.encoding();
            const std::string& section = state_.iniSection;
            profile.write(section, "TesselPath", toFileText(settings.TesselPath, encoding));
            profile.write(section, "AIPath", toFileText(settings.AIPath, encoding));
            profile.write(section, "CloudUrl", toFileText(settings.CloudUrl, encoding));
            profile.write(section, "AutoRunAI", switchText(settings.AutoRunAI));
            profile.write(section, "Guard", switchText(settings.Guard));
            // Other sections and keys keep their bytes. saved stays false when the file could not
            // be read or replaced.
            saved = files_.replaceBytes(state_.iniPath, profile.bytes());
        }
    }
    if (!saved) {
        log_.appendLog(kCannotSave, Warning);
    }
}

void SettingsStore::applySettings() {
    const Settings settings = state_.settings.get();
    const bool tesselFound = fileExists(files_, settings.TesselPath);
    const bool aiFound = fileExists(files_, settings.AIPath);
    state_.tesselFileExists = tesselFound;
    state_.aiFileExists = aiFound;
    state_.cloudUrlSet = !settings.CloudUrl.empty();
    if (panel_ != nullptr) {
        panel_->refreshControls();
    }
    log_.appendLog(kSettingsUpdated, Success);
    // Only an AI found without its Tessel is reported; the start sequence then skips the Tessel,
    // because tesselFileExists is false.
    if (!tesselFound && aiFound) {
        log_.appendLog(kTesselFileMissing, Warning);
        log_.appendLog(kAIRunsAlone, Warning);
    }
}

} // namespace tar
