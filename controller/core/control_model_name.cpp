// The model name catalogue of CControl: model codes from config/ModelName.ini
// and the display names devices report.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "controller/core/control.h"
#include "shell/file_helpers.h"
#include "shell/ini_file.h"
#include "shell/text_helpers.h"

namespace {

constexpr wchar_t kSection[] = L"ModelName";
// The section is read as into a buffer of this many characters.
constexpr size_t kSectionChars = 10240;
constexpr wchar_t kSpace[] = L" \t\r\n\v\f";

std::wstring Trim(const std::wstring& text) {
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::wstring::npos) return L"";
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Reads the code=name lines in file order. A line counts only when it splits
// at "=" into exactly two pieces that are not blank: "code=", "=name" and names
// holding "=" are left out. Later lines override earlier ones.
void ReadCatalogue(const std::wstring& path, std::map<std::wstring, std::wstring>* codeToName,
                   std::map<std::wstring, std::wstring>& nameToCode) {
    for (const std::wstring& line : ReadIniSection(path, kSection, kSectionChars)) {
        const std::vector<std::wstring> pieces = SplitText(line, L"=");
        if (pieces.size() != 2) continue;
        const std::wstring code = Trim(pieces[0]);
        const std::wstring name = Trim(pieces[1]);
        if (code.empty() || name.empty()) continue;
        if (codeToName != nullptr) (*codeToName)[code] = name;
        nameToCode[name] = code;
    }
}

// The file's path, built on first use and kept for the process.
std::wstring ModelFilePath(std::mutex& lock, bool& built, std::wstring& path) {
    std::lock_guard<std::mutex> guard(lock);
    if (!built) {
        path = GetModulePath() + L"/config/ModelName.ini";
        built = true;
    }
    return path;
}

}  // namespace

// m_modelLock guards the path and both maps: the worker thread adds names
// while the user-interface thread copies the name map.

void CControl::LoadModelName() {
    const std::wstring path = ModelFilePath(m_modelLock, m_modelPathBuilt, m_modelPath);
    std::map<std::wstring, std::wstring> codeToName;
    std::map<std::wstring, std::wstring> nameToCode;
    ReadCatalogue(path, &codeToName, nameToCode);
    std::lock_guard<std::mutex> lock(m_modelLock);
    m_codeToName = std::move(codeToName);
    m_catalogueNameToCode = nameToCode;
    m_nameToCode = std::move(nameToCode);
}

std::wstring CControl::GetModelName(const std::wstring& model, const std::wstring& fw) {
    if (!model.empty()) {
        AddModelName(model);
        return model;
    }
    // Devices without a Model element are told by the code before the first "." of their firmware.
    const size_t dot = fw.find(L'.');
    if (dot == std::wstring::npos || dot == 0) return L"";
    return FindModelName(fw.substr(0, dot));
}

void CControl::AddModelName(const std::wstring& name) {
    const size_t cap = std::min(RegistryCap(), REPORTED_MODEL_NAMES_CAP);
    {
        std::lock_guard<std::mutex> lock(m_modelLock);
        if (m_nameToCode.count(name) != 0 || m_modelNamesFull) return;  // an existing entry keeps its code
        if (m_nameToCode.size() < m_catalogueNameToCode.size() + cap) {
            m_nameToCode.emplace(name, name);
            return;
        }
    }
    BoundModelNames();
    std::lock_guard<std::mutex> lock(m_modelLock);
    if (m_nameToCode.size() < m_catalogueNameToCode.size() + cap) {
        m_nameToCode.try_emplace(name, name);
    } else {
        m_modelNamesFull = true;
    }
}

// Full (REPORTED_MODEL_NAMES_CAP reported names, or as many as the registry holds devices): the names
// the catalogue gave and those of devices still listed stay, the rest go.
void CControl::BoundModelNames() {
    std::vector<std::wstring> listed;
    RegistryKeys(nullptr, &listed);  // outside the model lock: never both at once
    const std::set<std::wstring> keep(listed.begin(), listed.end());
    std::lock_guard<std::mutex> lock(m_modelLock);
    std::erase_if(m_nameToCode, [&](const auto& entry) {
        return keep.count(entry.first) == 0 && m_catalogueNameToCode.count(entry.first) == 0;
    });
}

std::wstring CControl::FindModelName(const std::wstring& code) {
    std::lock_guard<std::mutex> lock(m_modelLock);
    const auto found = m_codeToName.find(code);
    return found == m_codeToName.end() ? std::wstring() : found->second;
}

std::map<std::wstring, std::wstring> CControl::GetModelNameMap() {
    std::lock_guard<std::mutex> lock(m_modelLock);
    return m_nameToCode;
}

std::map<std::wstring, std::wstring> CControl::ReadModelNameMap() {
    std::map<std::wstring, std::wstring> nameToCode;
    ReadCatalogue(ModelFilePath(m_modelLock, m_modelPathBuilt, m_modelPath), nullptr, nameToCode);
    return nameToCode;
}
