// Department paths of an organisation list, their names, the default avatar's colour, and the
// avatar the person rows show.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/contacts/ChoosedContactController.h"
#include "app/contacts/ContactCell.h"
#include "app/contacts/ContactDetailCells.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/Utility.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

Value org(const char* id, const char* name, const Value& pid) { return {{"id", id}, {"name", name}, {"pid", pid}}; }

// The names along each path, joined with "/", for short comparisons.
std::vector<std::string> names(const Value& paths) {
  std::vector<std::string> out;
  for (const Value& path : paths) {
    std::string joined;
    for (const Value& record : path) joined += (joined.empty() ? "" : "/") + record["name"].get<std::string>();
    out.push_back(joined);
  }
  return out;
}

using ContactPaths = AppSandboxTest;

TEST_F(ContactPaths, EveryDepartmentWithoutChildrenGetsOnePathFromTheRootInDepthFirstOrder) {
  const Value tenant = {{"tenant_id", "t1"},
                        {"org",
                         {org("1", "R", ""), org("2", "A", "1"), org("3", "B", 1), org("4", "C", "2"),
                          org("5", "D", "2"), org("6", "E", "4"),
                          // Outside the tree: a parent nobody has, and a second root.
                          org("7", "X", "99"), org("8", "Y", Value())}}};
  const Value only = VTContactManager::getTenantOrgInfo(tenant, true);
  EXPECT_EQ(names(only["org"]), (std::vector<std::string>{"R/A/C/E", "R/A/D", "R/B"}));
  EXPECT_EQ(only["tenant_id"], "t1") << "other keys are carried along";

  const Value all = VTContactManager::getTenantOrgInfo(tenant, false);
  EXPECT_EQ(names(all["org"]), (std::vector<std::string>{"R", "R/A/C/E", "R/A/D", "R/B"}));
}

TEST_F(ContactPaths, RootsAloneAndMissingRoots) {
  const Value lonely = {{"org", {org("1", "R", "")}}};
  EXPECT_EQ(names(VTContactManager::getTenantOrgInfo(lonely, true)["org"]), (std::vector<std::string>{"R"}));
  EXPECT_EQ(names(VTContactManager::getTenantOrgInfo(lonely, false)["org"]), (std::vector<std::string>{"R", "R"}));

  const Value rootless = {{"org", {org("2", "A", "1")}}};
  EXPECT_TRUE(VTContactManager::getTenantOrgInfo(rootless, true).is_null());
  const Value tenants = Value::array({rootless, "not a tenant", lonely});
  EXPECT_EQ(VTContactManager::getAddressData(tenants).size(), 1u) << "tenants without a root are left out";
  // A person's card keeps an enterprise whose list has no root (the person is in no department):
  // dropping it would drop the person. It carries no paths.
  const Value info = VTContactManager::getDepartmentInfo(tenants);
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0]["org"], Value::array());
  EXPECT_FALSE(info[0].contains("orgString"));
  EXPECT_EQ(names(info[1]["org"]), (std::vector<std::string>{"R"}));
}

TEST_F(ContactPaths, TwinRecordsGiveOnePath) {
  const Value twin = org("2", "A", "1");
  const Value tenant = {{"org", {org("1", "R", ""), twin, twin}}};
  EXPECT_EQ(names(VTContactManager::getTenantOrgInfo(tenant, true)["org"]), (std::vector<std::string>{"R/A"}));
}

// The passes as the rule states them, scanning the working list at every look-up (quadratic): the
// measure the linear reading is held against.
Value rulePaths(const Value& flat) {
  auto pid = [](const Value& record) { return Utility::noneNullString(record.value("pid", Value())); };
  auto id = [](const Value& record) { return Utility::noneNullString(record.value("id", Value())); };
  Value working = flat;
  Value root;
  for (auto it = working.begin(); it != working.end(); ++it) {
    if (it->is_object() && pid(*it).empty()) {
      root = *it;
      working.erase(it);
      break;
    }
  }
  if (root.is_null()) return Value();
  auto take = [&](const std::string& wanted) {
    for (const Value& record : working) {
      if (!record.is_object() || pid(record) != wanted) continue;
      const Value found = record;
      Value kept = Value::array();
      for (const Value& other : working) {
        if (other != found) kept.push_back(other);
      }
      working = kept;
      return found;
    }
    return Value();
  };
  Value paths = Value::array();
  for (Value child = take(id(root)); !child.is_null(); child = take(id(root))) paths.push_back({root, child});
  for (bool appended = true; appended && !working.empty();) {
    appended = false;
    bool copied = false;
    for (std::size_t i = 0; i < paths.size() && !copied; ++i) {
      const std::string last = id(paths[i].back());
      Value next = take(last);
      if (next.is_null()) continue;
      const Value base = paths[i];
      paths[i].push_back(next);
      appended = true;
      std::size_t at = i + 1;
      for (Value sibling = take(last); !sibling.is_null(); sibling = take(last)) {
        Value copy = base;
        copy.push_back(sibling);
        paths.insert(paths.begin() + static_cast<std::ptrdiff_t>(at++), copy);
        copied = true;
      }
    }
  }
  if (paths.empty()) paths.push_back({root});
  return paths;
}

// Lists a server could send: few ids for many records (so ids repeat and parents are ambiguous),
// cycles, twins, numbers for texts, second roots and elements that are no records.
TEST_F(ContactPaths, TheLinearReadingGivesThePathsOfTheRuleForAnyList) {
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const std::uint32_t ids = 2 + next(8);
    Value flat = Value::array();
    const std::uint32_t count = next(24);
    for (std::uint32_t i = 0; i < count; ++i) {
      switch (next(12)) {
        case 0:
          flat.push_back("no record");
          break;
        case 1:
          if (!flat.empty()) flat.push_back(flat[next(static_cast<std::uint32_t>(flat.size()))]);  // a twin
          break;
        default: {
          Value record = {{"id", std::to_string(next(ids))}, {"name", "n" + std::to_string(i % 5)}};
          const std::uint32_t parent = next(ids + 2);
          if (parent == ids) {
            record["pid"] = "";
          } else if (parent == ids + 1) {
            record["pid"] = static_cast<int>(next(ids));  // a number for the same digits
          } else {
            record["pid"] = std::to_string(parent);
          }
          flat.push_back(record);
        }
      }
    }
    const Value read = VTContactManager::getTenantOrgInfo({{"org", flat}}, true);
    const Value rule = rulePaths(flat);
    EXPECT_EQ(read.is_null() ? Value() : read["org"], rule) << flat.dump();
  }
}

TEST_F(ContactPaths, PathNamesWithAndWithoutTheCompany) {
  const Value path = {org("1", "R", ""), org("2", "A", "1"), "junk", org("3", "C", "2")};
  EXPECT_EQ(VTContactManager::getDepartmentName(path, false), "A-C");
  EXPECT_EQ(VTContactManager::getDepartmentName(path, true), "R-A-C");
  EXPECT_EQ(VTContactManager::getDepartmentName(Value::array({org("1", "R", "")}), false), "R");
  EXPECT_EQ(VTContactManager::getDepartmentName(Value::array(), true), "");
  EXPECT_EQ(VTContactManager::getDepartmentName("R", true), "");

  const Value info = VTContactManager::getDepartmentInfo(
      Value::array({{{"org", {org("1", "R", ""), org("2", "A", "1"), org("3", "C", "2")}}}}));
  EXPECT_EQ(info[0]["orgString"], (Value{"R-A-C"}));
}

TEST_F(ContactPaths, TheAvatarColourComesFromTheSumOfTheNamesUnits) {
  struct Case {
    std::string name;
    int red, green, blue;
  };
  // "abc": 294 % 9 = 6; 张三 (U+5F20 + U+4E09) gives 4; nothing gives 0.
  const Case cases[] = {{"abc", 107, 119, 231}, {"\u5F20\u4E09", 246, 94, 94}, {"", 103, 202, 201}};
  for (const Case& c : cases) {
    // Wider than high: the circle keeps the width's radius, so its left edge sits at mid height.
    auto image = VTContactManager::getHeaderImage(c.name, CGSizeMake(40, 30));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 40);
    const UIColor edge = image->colorAtPixel(2, static_cast<int>(image->size().height * image->scale() / 2));
    EXPECT_NEAR(edge.red() * 255, c.red, 2) << c.name;
    EXPECT_NEAR(edge.green() * 255, c.green, 2) << c.name;
    EXPECT_NEAR(edge.blue() * 255, c.blue, 2) << c.name;
    EXPECT_EQ(image->colorAtPixel(0, 0).alpha(), 0) << "the corners stay clear";
  }
}

// A person with an avatar address that is no valid URL: the rows load nothing and keep the
// placeholder "avatar", as after a failed load; only an empty address draws the initial. The
// directory's row clips its picture round either way.
TEST_F(ContactPaths, AnAvatarAddressThatIsNoUrlKeepsThePlaceholder) {
  const auto placeholder = UIImage::imageNamed("avatar");
  ASSERT_TRUE(placeholder);
  const struct {
    const char* row;
    std::function<std::shared_ptr<UIImageView>(const Value&)> show;
  } rows[] = {
      {"directory row",
       [](const Value& person) {
         auto row = ContactCell::cellFromNibAtIndex(2);
         row->setDataCommon(person);
         return row->imgvCommon();
       }},
      {"chosen row",
       [](const Value& person) {
         auto row = ChooesedContactCell::create();
         row->setData(person);
         return row->imgViewAvatar();
       }},
      {"person header",
       [](const Value& person) {
         auto row = BasicInfoCell::create();
         row->setData(person, false);
         return row->imageViewAvatar();
       }},
  };
  for (const auto& [name, show] : rows) {
    SCOPED_TRACE(name);
    const auto avatar = show({{"name", "张三"}, {"avatar", "http://头像/张 三.png"}});
    sandbox.runUntilIdle();  // the load that fails
    EXPECT_EQ(avatar->image(), placeholder);
    if (std::string(name) == "directory row") {
      EXPECT_TRUE(avatar->clipsToBounds());
      EXPECT_EQ(avatar->layer().cornerRadius(), avatar->frame().size.width / 2);
    }
    const auto initial = show({{"name", "张三"}, {"avatar", ""}});
    EXPECT_TRUE(initial->image());
    EXPECT_NE(initial->image(), placeholder);
  }
}

// The card's rows: a department row names only the last department and leads on, except on the own
// profile; a reused row loses the arrow; of the phone book's numbers only a mobile one takes texts.
TEST_F(ContactPaths, CardRowsNameTheLastDepartmentAndOfferTextsOnlyForMobiles) {
  auto row = ContactDetailCell::create();
  row->setData({{"org", "澄帆置业-营销中心-一组"}}, false);
  EXPECT_EQ(row->lblDes()->text(), "部门");
  EXPECT_EQ(row->lblName()->text(), "一组");
  EXPECT_EQ(row->accessoryType(), UITableViewCellAccessoryDisclosureIndicator);
  for (const char* key : {"name", "post", "email", "phone"}) {
    SCOPED_TRACE(key);
    row->setData({{"org", "总经办"}}, false);
    EXPECT_EQ(row->lblName()->text(), "总经办");
    row->setData({{key, "v"}}, false);
    EXPECT_EQ(row->lblName()->text(), "v");
    EXPECT_EQ(row->accessoryType(), UITableViewCellAccessoryNone);
  }
  row->setData({{"fax", "x"}}, false);
  EXPECT_EQ(row->lblName()->text(), "v") << "an unknown key leaves the row as it was";

  const struct {
    Value data;
    const char* label;
    bool texts;
  } phones[] = {
      {{{"phone", "13800000001"}}, "手机号", true},
      {{{"手机", "138 0000 0002"}}, "手机", true},
      {{{"iPhone", "138 0000 0003"}}, "iPhone", true},
      {{{"住宅", "010-1234"}}, "住宅", false},
  };
  auto phone = PhoneCell::create();
  for (const auto& c : phones) {
    SCOPED_TRACE(c.label);
    phone->setData(c.data);
    EXPECT_EQ(phone->lblKey()->text(), c.label);
    EXPECT_EQ(phone->lblValue()->text(), c.data.begin().value().get<std::string>());
    EXPECT_FALSE(phone->btnCall()->isHidden());
    EXPECT_EQ(phone->btnMsg()->isHidden(), !c.texts);
  }
}

}  // namespace
