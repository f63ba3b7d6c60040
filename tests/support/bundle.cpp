/*
 * Builds throwaway application bundles on disk for tests, together with the property lists that go
 * into them. A Plist tree is put together in memory, then serialised either as hand-written XML or
 * through libplist as binary, and BundleBuilder writes the result into a bundle that also receives
 * a copy of the launcher and stub runtime libraries. File writes go through writeFile, which
 * creates parent folders first, so builder calls need no particular order among themselves.
 * Failures are reported with ADD_FAILURE, which marks the test failed but lets it run on.
 */
#include "support/bundle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace blackbox {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
  // mkdtemp replaces the X characters in place, so this must be a writable array, and the result
  // points into it; path_ therefore takes a copy.
  char pattern[] = "/tmp/blackbox-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  // /tmp may be a symbolic link, as on macOS. Resolving it makes path_ match the paths a process
  // reports as its own working directory; if that fails, the unresolved name is kept.
  std::error_code error;
  fs::path canonical = fs::canonical(made, error);
  path_ = error ? std::string(made) : canonical.string();
}

TempFolder::~TempFolder() {
  // An empty path means mkdtemp failed, so there is nothing to remove.
  if (path_.empty()) return;
  std::error_code error;
  fs::remove_all(path_, error);
}

Plist boolean(bool value) {
  Plist plist;
  plist.kind = Plist::Kind::Boolean;
  plist.boolean = value;
  return plist;
}

Plist integer(long long value) {
  Plist plist;
  plist.kind = Plist::Kind::Integer;
  plist.integer = value;
  return plist;
}

Plist array(std::vector<Plist> entries) {
  Plist plist;
  plist.kind = Plist::Kind::Array;
  plist.array = std::move(entries);
  return plist;
}

Plist dict(std::vector<std::pair<std::string, Plist>> entries) {
  Plist plist;
  plist.kind = Plist::Kind::Dictionary;
  plist.dictionary = std::move(entries);
  return plist;
}

// Replaces the first entry with this key in place, so it keeps its position; an unknown key goes
// to the end. Setting A on {A, B} keeps the order A, B, while setting C gives A, B, C.
Plist& Plist::set(const std::string& key, Plist value) {
  for (auto& [name, entry] : dictionary) {
    if (name == key) {
      entry = std::move(value);
      return *this;
    }
  }
  dictionary.emplace_back(key, std::move(value));
  return *this;
}

// Removes every entry with the key, duplicates included, whereas set changes only the first.
Plist& Plist::erase(const std::string& key) {
  std::erase_if(dictionary, [&](const auto& entry) { return entry.first == key; });
  return *this;
}

namespace {

// Works character by character on the input, so the ampersands it inserts are not escaped again:
// "a<b&c" becomes "a&lt;b&amp;c".
std::string escapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Recurses through containers in stored order, so duplicate keys given to dict both reach the XML.
void appendXml(const Plist& value, std::string& out) {
  switch (value.kind) {
    case Plist::Kind::String:
      out += "<string>" + escapeXml(value.string) + "</string>\n";
      break;
    case Plist::Kind::Boolean:
      out += value.boolean ? "<true/>\n" : "<false/>\n";
      break;
    case Plist::Kind::Integer:
      out += "<integer>" + std::to_string(value.integer) + "</integer>\n";
      break;
    case Plist::Kind::Array:
      out += "<array>\n";
      for (const Plist& entry : value.array) appendXml(entry, out);
      out += "</array>\n";
      break;
    case Plist::Kind::Dictionary:
      out += "<dict>\n";
      for (const auto& [key, entry] : value.dictionary) {
        out += "<key>" + escapeXml(key) + "</key>\n";
        appendXml(entry, out);
      }
      out += "</dict>\n";
      break;
  }
}

// Each child node passes to its parent when it is added, so freeing the root releases the whole
// tree.
plist_t toNode(const Plist& value) {
  switch (value.kind) {
    case Plist::Kind::String:
      return plist_new_string(value.string.c_str());
    case Plist::Kind::Boolean:
      return plist_new_bool(value.boolean ? 1 : 0);
    case Plist::Kind::Integer:
      return plist_new_uint(static_cast<uint64_t>(value.integer));
    case Plist::Kind::Array: {
      plist_t node = plist_new_array();
      for (const Plist& entry : value.array) plist_array_append_item(node, toNode(entry));
      return node;
    }
    case Plist::Kind::Dictionary: {
      plist_t node = plist_new_dict();
      for (const auto& [key, entry] : value.dictionary) {
        plist_dict_set_item(node, key.c_str(), toNode(entry));
      }
      return node;
    }
  }
  return nullptr;
}

}  // namespace

std::string Plist::toXml() const {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  appendXml(*this, out);
  out += "</plist>\n";
  return out;
}

std::string Plist::toBinary() const {
  plist_t node = toNode(*this);
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(node, &bytes, &length);
  // Binary lists contain NUL bytes, so the copy goes by length rather than stopping at the first
  // one.
  std::string out(bytes != nullptr ? bytes : "", length);
  plist_to_bin_free(bytes);
  plist_free(node);
  return out;
}

void makeFolders(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) ADD_FAILURE() << "cannot make " << path << ": " << error.message();
}

void writeFile(const std::string& path, const std::string& content) {
  makeFolders(fs::path(path).parent_path().string());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffered bytes, so the check below also catches errors that appear only
  // then.
  file.close();
  if (!file) ADD_FAILURE() << "cannot write " << path;
}

void setModificationTime(const std::string& path, long long seconds, long nanoseconds) {
  timespec time{static_cast<time_t>(seconds), nanoseconds};
  timespec times[2] = {time, time};
  // With AT_SYMLINK_NOFOLLOW a symbolic link is dated itself and its target stays untouched.
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    ADD_FAILURE() << "cannot date " << path;
  }
}

BundleBuilder::BundleBuilder(const std::string& folder, const std::string& name)
    : path_(folder + "/" + name + ".app"), name_(name) {
  makeFolders(path_ + "/Contents/MacOS");
  std::error_code error;
  fs::copy_file(LAUNCHER_BINARY, executable(), fs::copy_options::overwrite_existing, error);
  if (error) ADD_FAILURE() << "cannot copy the launcher: " << error.message();
  ::chmod(executable().c_str(), 0755);
}

BundleBuilder& BundleBuilder::writeInfo(const Plist& dictionary) {
  return writeRawInfo(dictionary.toXml());
}

BundleBuilder& BundleBuilder::writeBinaryInfo(const Plist& dictionary) {
  return writeRawInfo(dictionary.toBinary());
}

// The bytes are written unparsed, so a test can also supply a malformed list.
BundleBuilder& BundleBuilder::writeRawInfo(const std::string& bytes) {
  writeFile(infoPlistPath(), bytes);
  return *this;
}

BundleBuilder& BundleBuilder::addJavaFile(const std::string& relative, const std::string& content) {
  writeFile(javaDirectory() + "/" + relative, content);
  return *this;
}

BundleBuilder& BundleBuilder::addJavaFolder(const std::string& relative) {
  makeFolders(javaDirectory() + "/" + relative);
  return *this;
}

std::string BundleBuilder::runtimeLibrary(const std::string& runtimeName) const {
  // A name ending in ".jdk" puts the library under Home/jre/lib; any other name puts it under
  // Home/lib.
  bool isJdk = runtimeName.ends_with(".jdk");
  return path_ + "/Contents/PlugIns/" + runtimeName +
         (isJdk ? "/Contents/Home/jre/lib/jli/libjli.dylib"
                : "/Contents/Home/lib/jli/libjli.dylib");
}

BundleBuilder& BundleBuilder::addRuntime(const std::string& runtimeName, RuntimeFile how) {
  std::string library = runtimeLibrary(runtimeName);
  makeFolders(fs::path(library).parent_path().string());
  std::error_code error;
  if (how == RuntimeFile::Link) {
    // Unlike the copy below, creating a link fails if the library path already exists, so linking
    // the same runtime twice fails the test.
    fs::create_symlink(STUB_JLI_LIBRARY, library, error);
  } else {
    fs::copy_file(STUB_JLI_LIBRARY, library, fs::copy_options::overwrite_existing, error);
  }
  if (error) ADD_FAILURE() << "cannot place the runtime library: " << error.message();
  return *this;
}

BundleBuilder& BundleBuilder::addStrings(const std::string& language, const std::string& bytes) {
  writeFile(path_ + "/Contents/Resources/" + language + ".lproj/Localizable.strings", bytes);
  return *this;
}

}  // namespace blackbox
