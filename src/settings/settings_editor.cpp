#include "settings/settings_editor.h"

#include "settings/settings_text.h"

namespace tar {

std::string toggleCaption(std::string_view tag, bool checked) {
    return std::string(tag) + "（" + (checked ? "开" : "关") + "）";
}

std::string droppedFilesText(const std::vector<std::string>& paths) {
    return paths.empty() ? std::string() : paths.front();
}

void SettingsEditor::onCreated() {
    store_.locateSettingsFile();
    store_.loadSettings();
}

void SettingsEditor::onFilesDropped(SettingsBox box, const std::vector<std::string>& paths) {
    // The address box takes text only.
    if (box != SettingsBox::Web && !paths.empty()) {
        controls_.setBoxText(box, droppedFilesText(paths));
    }
}

void SettingsEditor::onTextDropped(SettingsBox box, std::string_view text) {
    controls_.setBoxText(box, withoutLineBreaks(text));
}

std::string SettingsEditor::trimmedBox(SettingsBox box) {
    // A pasted or set text can hold line breaks even in a single-line box; the box shows the one
    // line that will be saved.
    std::string text = trimBlanks(withoutLineBreaks(controls_.boxText(box)));
    controls_.setBoxText(box, text);
    return text;
}

namespace {

bool startsWithHttp(const std::string& text) {
    if (text.size() < 4) {
        return false;
    }
    std::string head = text.substr(0, 4);
    for (char& c : head) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return head == "http";
}

} // namespace

bool SettingsEditor::validateSettingsForm() {
    const std::string tessel = trimmedBox(SettingsBox::Tessel);
    if (!tessel.empty() && !fileExists(files_, tessel) &&
        !controls_.askToContinue(kAskTesselMissing)) {
        return false;
    }
    // No exception for an empty AI path: the AI service is what the program is for.
    const std::string ai = trimmedBox(SettingsBox::AI);
    if (!fileExists(files_, ai) && !controls_.askToContinue(kAskAIMissing)) {
        return false;
    }
    const std::string web = trimmedBox(SettingsBox::Web);
    if (!web.empty() && !startsWithHttp(web) && !controls_.askToContinue(kAskNotAnAddress)) {
        return false;
    }
    // The file holds code page 936: a character it cannot hold would be saved as '?'.
    bool allKept = true;
    for (const std::string* text : {&tessel, &ai, &web}) {
        bool kept = true;
        codePage_.utf8ToCp936(*text, &kept);
        allKept = allKept && kept;
    }
    return allKept || controls_.askToContinue(kAskUnsavableCharacters);
}

void SettingsEditor::onSaveClicked() {
    if (validateSettingsForm()) {
        store_.saveSettings();
        controls_.close();
    }
}

} // namespace tar
