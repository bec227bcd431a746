// Run-time modules over the dynamic loader. A module handle is the
// loader's own handle.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "wince/utf8.h"
#include "wince/window.h"

namespace {

// readlink() adds no NUL and cuts a long path silently, so a result that fills all 4096 bytes
// counts as failure and gives an empty string.
std::string ProgramPath() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
  path.resize(static_cast<size_t>(n));
  return path;
}

// Keeps the final slash so that a file name can be appended directly: "/opt/app/run" gives
// "/opt/app/". Empty when the program path is unknown.
std::string ProgramDirectory() {
  const std::string path = ProgramPath();
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

// "X.dll" -> "libX.so"; other names unchanged.
std::string SharedObjectName(std::string name) {
  const auto slash = name.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  // Asks for at least one character before the four of the extension, so a bare ".dll" stays as it
  // is. "dir/Foo.DLL" has base 4 and size 11, which leaves the 3 characters "Foo" and gives
  // "dir/libFoo.so".
  if (name.size() >= base + 5) {
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".dll") {
      name = name.substr(0, base) + "lib" + name.substr(base, name.size() - 4 - base) + ".so";
    }
  }
  return name;
}

// UTF-8 to wide characters; a byte that starts no valid sequence stands for
// itself, so odd file names still come through.
std::wstring Widen(const std::string& text) {
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t extra = lead >= 0xF0 && lead < 0xF5   ? 3
                         : lead >= 0xE0 && lead < 0xF0 ? 2
                         : lead >= 0xC2 && lead < 0xE0 ? 1
                                                       : 0;
    char32_t code = lead;
    bool valid = extra > 0 && i + extra < text.size();
    if (valid) {
      code = lead & (0x3F >> extra);
      for (size_t k = 1; k <= extra && valid; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        valid = (next & 0xC0) == 0x80;
        code = (code << 6) | (next & 0x3F);
      }
    }
    if (valid) {
      out.push_back(static_cast<wchar_t>(code));
      i += extra + 1;
    } else {
      out.push_back(static_cast<wchar_t>(lead));
      ++i;
    }
  }
  return out;
}

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; *text != 0; ++text) {
    const auto c = static_cast<char32_t>(*text);
    corvane::wince::AppendUtf8(out, c);
  }
  return out;
}

std::string ModulePath(HMODULE module) {
  if (module == nullptr) return ProgramPath();
  link_map* map = nullptr;
  if (dlinfo(reinterpret_cast<void*>(module), RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
      map->l_name[0] == '\0') {
    // The main program's entry has an empty name.
    return map != nullptr ? ProgramPath() : std::string{};
  }
  return map->l_name;
}

}  // namespace

HMODULE LoadLibraryA(const char* name) {
  if (name == nullptr || *name == '\0') return nullptr;
  const std::string file = SharedObjectName(name);
  void* handle = nullptr;
  if (file.find('/') == std::string::npos) {
    const std::string beside = ProgramDirectory() + file;
    // The two are equal when the program directory is unknown; the plain dlopen() below then does
    // the only attempt. RTLD_NOW makes a library with unresolved functions fail here rather than
    // at a later call.
    if (beside != file) handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (handle == nullptr) handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  return reinterpret_cast<HMODULE>(handle);
}

HMODULE LoadLibraryW(const wchar_t* name) {
  // Narrow() reads through the pointer unchecked, so null must stop here; an empty name is refused
  // by LoadLibraryA().
  if (name == nullptr) return nullptr;
  return LoadLibraryA(Narrow(name).c_str());
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  // A null handle would make dlsym() search the global scope instead of failing.
  if (module == nullptr || name == nullptr) return nullptr;
  void* symbol = dlsym(reinterpret_cast<void*>(module), name);
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) return FALSE;
  // The loader counts loads, so the library stays while other loads of it are outstanding.
  return dlclose(reinterpret_cast<void*>(module)) == 0 ? TRUE : FALSE;
}

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  const std::string path = ModulePath(module);
  if (path.empty()) {
    buffer[0] = '\0';
    return 0;
  }
  // size is at least 1 here, so size - 1 cannot wrap. With size 5, "/a/b" fits and returns 4,
  // while "/a/bcd" is cut to "/a/b" and returns 5; a result equal to size therefore means a cut
  // path.
  const size_t n = std::min<size_t>(path.size(), size - 1);
  path.copy(buffer, n);
  buffer[n] = '\0';
  return path.size() < size ? static_cast<DWORD>(n) : size;
}

DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  // Widened before measuring, so lengths count wide characters, not UTF-8 bytes.
  const std::wstring path = Widen(ModulePath(module));
  if (path.empty()) {
    buffer[0] = L'\0';
    return 0;
  }
  const size_t n = std::min<size_t>(path.size(), size - 1);
  path.copy(buffer, n);
  buffer[n] = L'\0';
  return path.size() < size ? static_cast<DWORD>(n) : size;
}
