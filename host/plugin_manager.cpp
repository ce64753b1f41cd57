// Discovery, binding and identity of the plug-ins, and the plain list
// operations. The requests are in plugin_requests.cpp.
#include "host/plugin_manager.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/app_services.h"
#include "host/text_helpers.h"
#include "platform/codepage.h"

PluginManager Plugins;
Text ConfiguredEngineId;
std::atomic<int32_t> EngineIndex{0};

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EndsWithDll(const std::string& name) {
  static constexpr char kExtension[] = ".dll";
  if (name.size() <= 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (AsciiLower(name[name.size() - 4 + i]) != kExtension[i]) return false;
  }
  return true;
}

// The order a Windows directory listing gives: letters compared without
// case. Ties (names differing only in case) fall back to the bytes so the
// order never depends on the file system.
bool ListingOrder(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(AsciiLower(a[i]));
    const unsigned char y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The labels of the info text, in the order ParseInfo reads them.
struct InfoLabels {
  Text name, version, author, description, domains, key;
};
const InfoLabels& Labels() {
  static const InfoLabels labels{
      platform::Utf8ToGbk("插件名称{"), platform::Utf8ToGbk("插件版本{"),
      platform::Utf8ToGbk("插件作者{"), platform::Utf8ToGbk("插件说明{"),
      platform::Utf8ToGbk("域名{"),     platform::Utf8ToGbk("插件KEY{"),
  };
  return labels;
}

}  // namespace

void PluginManager::Destroy() { plugins_.clear(); }

std::unique_ptr<PluginManager> PluginManager::Clone() const {
  return std::make_unique<PluginManager>(*this);
}

platform::ModuleHandle PluginManager::LoadPlugin(const Text& path) {
  std::error_code error;
  if (path.empty() || !std::filesystem::exists(std::filesystem::path(path), error)) return nullptr;
  platform::ModuleHandle module = platform::LoadLibrary(path);
  if (!module) return nullptr;

  PluginInfo info;
  info.Path = path;
  const size_t slash = path.find_last_of('/');
  info.FileName = slash == Text::npos ? path : path.substr(slash + 1);
  info.Module = module;

  // Only checked here: every request looks its export up again.
  void* init = platform::GetProcAddress(module, kPluginInitExport);
  const bool bound = init && platform::GetProcAddress(module, kPluginSearchExport) &&
                     platform::GetProcAddress(module, kPluginGetBookExport) &&
                     platform::GetProcAddress(module, kPluginGetDetailsExport);
  if (!bound) {
    platform::FreeLibrary(module);
    return nullptr;
  }
  const char* reply = CallPluginExport(init);
  const Text infoText = reply ? Text(reply) : Text();
  if (!ParseInfo(infoText, info)) {
    platform::FreeLibrary(module);
    return nullptr;
  }
  info.Id = ComputePluginId(path);

  plugins_.push_back(info);
  if (!ConfiguredEngineId.empty() && info.Id == ConfiguredEngineId) {
    // A later copy of the same library takes the selection over.
    EngineIndex.store(static_cast<int32_t>(plugins_.size()));
  }
  return module;
}

Text PluginManager::ComputePluginId(const Text& path) const {
  unsigned char digest[EVP_MAX_MD_SIZE] = {};
  unsigned int length = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context && EVP_DigestInit_ex(context, EVP_md5(), nullptr) == 1) {
    // An unreadable file hashes as no bytes, as a whole-file read that
    // returned nothing would.
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
      char buffer[1 << 16];
      size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        EVP_DigestUpdate(context, buffer, got);
      }
      std::fclose(file);
    }
    EVP_DigestFinal_ex(context, digest, &length);
  }
  EVP_MD_CTX_free(context);

  // The identity is the second digit of each byte's two lower-case hex
  // digits: the characters at the even positions of the digest text.
  static constexpr char kHex[] = "0123456789abcdef";
  Text id;
  for (unsigned int i = 0; i < length; ++i) id += kHex[digest[i] & 0x0F];
  return id;
}

bool PluginManager::ParseInfo(const Text& infoText, PluginInfo& info) const {
  static const Text kLineEnd = "}\r\n";
  const InfoLabels& labels = Labels();
  auto read = [&](const Text& label) {
    return Base64DecodeText(TextBetween(infoText, label, kLineEnd));
  };
  info.Name = read(labels.name);
  info.Version = read(labels.version);
  info.Author = read(labels.author);
  info.Description = read(labels.description);
  info.Domains = read(labels.domains);
  info.Key = read(labels.key);
  return !info.Name.empty() && !info.Version.empty() && !info.Author.empty() &&
         !info.Description.empty();
}

bool PluginManager::UnloadPlugin(const Text& fileName) {
  for (auto it = plugins_.begin(); it != plugins_.end(); ++it) {
    if (it->FileName == fileName && platform::FreeLibrary(it->Module)) {
      plugins_.erase(it);
      return true;
    }
  }
  return false;
}

int PluginManager::ListPlugins(std::vector<PluginInfo>& out) const {
  out = plugins_;
  return static_cast<int>(plugins_.size());
}

const char* PluginManager::TextPointer(const Text& text) const { return text.c_str(); }

const char* CallPluginExport(void* address) {
  if (!address) return nullptr;
  return reinterpret_cast<PluginInitFn>(address)();
}

const char* CallPluginExport(void* address, const char* text) {
  if (!address) return nullptr;
  return reinterpret_cast<PluginGetDetailsFn>(address)(text);
}

const char* CallPluginExport(void* address, const char* text, int32_t number) {
  if (!address) return nullptr;
  return reinterpret_cast<PluginSearchFn>(address)(text, number);
}

const char* CallPluginExport(void* address, const char* text, int32_t first, int32_t second) {
  if (!address) return nullptr;
  return reinterpret_cast<PluginGetBookFn>(address)(text, first, second);
}

void DiscoverPlugins(const Text& directory) {
  Text folder = directory;
  if (folder.empty() || folder.back() != '/') folder += '/';

  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(std::filesystem::path(folder), error), end;
       !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name == "." || name == ".." || !EndsWithDll(name)) continue;
    names.push_back(std::move(name));
  }
  // readdir gives no useful order, and the list order decides the engine
  // numbers and which plug-in wins an address, so fix it.
  std::sort(names.begin(), names.end(), ListingOrder);
  for (const std::string& name : names) Plugins.LoadPlugin(folder + name);

  std::vector<PluginInfo> copy;
  if (Plugins.ListPlugins(copy) == 0) {
    ShowErrorMessage(platform::Utf8ToGbk("Quirevale"),
                     platform::Utf8ToGbk("没有找到任何有效插件，请确认[软件目录\\plugins\\]下存在插件！"
                                         "\r\n\r\n[点击确认后退出软件]"));
    EndProgram(0);
  }
}
