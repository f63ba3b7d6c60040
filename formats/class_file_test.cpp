/*
 * Builds small class files byte by byte and checks what readModuleDescriptor and readClassNames
 * make of them. ClassBytes writes the header on construction and then appends in call order, so
 * each builder must follow the order of the format: pool, class indexes, members, attributes.
 */
#include "formats/class_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace formats {
namespace {

// Class file bytes, written as javac lays them out.
class ClassBytes {
 public:
  ClassBytes() { u4(0xCAFEBABE), u2(0), u2(61); }
  ClassBytes& u1(unsigned value) {
    // Keeps the low byte only, which lets u2 and u4 pass shifted values without masking them.
    bytes_ += static_cast<char>(value & 0xff);
    return *this;
  }
  ClassBytes& u2(unsigned value) { return u1(value >> 8).u1(value); }
  ClassBytes& u4(unsigned value) { return u2(value >> 16).u2(value); }
  ClassBytes& utf8(const std::string& text) {
    u1(1).u2(static_cast<unsigned>(text.size()));
    bytes_ += text;
    return *this;
  }
  std::string bytes_;
};

// A pool of: 1 "app", 2 Module(1), 3 "lib", 4 Module(3), 5 "tool", 6 Module(5), 7 "module-info",
// 8 Class(7), 9 "Module", 10 "app/Main", 11 Class(10), 12 "ModuleMainClass", 13 a Long (two
// entries), 15 "java/lang/Object".
std::string moduleInfo() {
  ClassBytes c;
  // The highest index, 15, plus one.
  c.u2(16);
  c.utf8("app").u1(19).u2(1).utf8("lib").u1(19).u2(3).utf8("tool").u1(19).u2(5);
  c.utf8("module-info").u1(7).u2(7).utf8("Module").utf8("app/Main").u1(7).u2(10);
  c.utf8("ModuleMainClass").u1(5).u4(0).u4(1).utf8("java/lang/Object");
  // Module flag, this class (8), no superclass, then no interfaces, fields or methods.
  c.u2(0x8000).u2(8).u2(0).u2(0).u2(0).u2(0);
  c.u2(2);
  // Module: name, flags, version; two requires (lib; static tool); no exports, opens, uses,
  // provides.
  c.u2(9).u4(2 + 2 + 2 + 2 + 12 + 10).u2(2).u2(0).u2(0);
  // Two requirements of six bytes each: module index, flags, version index.
  c.u2(2).u2(4).u2(0).u2(0).u2(6).u2(0x0040).u2(0);
  // Counted in the attribute's length of 30, but the descriptor is complete before them, so they
  // go unread.
  c.u2(0).u2(0).u2(0).u2(0).u2(0);
  c.u2(12).u4(2).u2(11);
  return c.bytes_;
}

// Pool: 1 "fxapp/Win", 2 Class(1), 3 the superclass's name, 4 Class(3).
std::string applicationClass() {
  ClassBytes c;
  c.u2(5);
  c.utf8("fxapp/Win").u1(7).u2(1).utf8("javafx/application/Application").u1(7).u2(3);
  c.u2(0x21).u2(2).u2(4).u2(0).u2(0).u2(0).u2(0);
  return c.bytes_;
}

TEST(ClassFile, ReadsAModulesNameRequirementsAndMainClass) {
  std::optional<ModuleDescriptor> module = readModuleDescriptor(moduleInfo());
  ASSERT_TRUE(module);
  EXPECT_EQ(module->name, "app");
  ASSERT_EQ(module->requirements.size(), 2u);
  EXPECT_EQ(module->requirements[0].module, "lib");
  EXPECT_FALSE(module->requirements[0].isStatic);
  EXPECT_EQ(module->requirements[1].module, "tool");
  EXPECT_TRUE(module->requirements[1].isStatic);
  EXPECT_EQ(module->mainClass, "app.Main");
}

TEST(ClassFile, ReadsAClassAndItsSuperclass) {
  std::optional<ClassNames> names = readClassNames(applicationClass());
  ASSERT_TRUE(names);
  EXPECT_EQ(names->name, "fxapp.Win");
  EXPECT_EQ(names->superclass, "javafx.application.Application");
  // A well-formed class without a Module attribute is no descriptor.
  EXPECT_FALSE(readModuleDescriptor(applicationClass()));
}

TEST(ClassFile, RefusesWhatIsNoClassFileAtAnyLength) {
  std::string whole = moduleInfo();
  // The file ends with the body of an attribute, so even a cut of one byte leaves a declared
  // length unmet.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    EXPECT_FALSE(readModuleDescriptor(whole.substr(0, length))) << length;
  }
  EXPECT_FALSE(readClassNames("PK\x03\x04 not a class"));
}

}  // namespace
}  // namespace formats
