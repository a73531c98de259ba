// The kit's reading of a judge's stored settings (RestoreSettings) and its
// rules convention, over the real registry on Windows and the library's file
// store elsewhere: what a judge and every host see of the same store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/RegistrySandbox.h"
#include "ulmora/PluginKitStore.h"
#include "ulmora/Ulmora.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using UlmoraTest::RegistrySandbox;

void Store(const std::string& key, const char* name, DWORD type, const std::string& data)
{
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(handle, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(handle), ERROR_SUCCESS);
}

void StoreText(const std::string& key, const char* name, const std::string& text)
{
    Store(key, name, REG_SZ, text + '\0');
}

// A floor not above its target unless the target is 0, as the requirements
// judge's thresholds are.
class PairEnd : public ParameterValidator {
public:
    PairEnd(bool isFloor, const float* partner) : m_IsFloor(isFloor), m_Partner(partner) {}
    bool AllowParameterChange(Parameter*, const void* value, uint32_t) override
    {
        const float proposed = *static_cast<const float*>(value);
        const float floor = m_IsFloor ? proposed : *m_Partner;
        const float target = m_IsFloor ? *m_Partner : proposed;
        return proposed >= 0 && (target == 0 || floor <= target);
    }

private:
    bool m_IsFloor;
    const float* m_Partner;
};

class Positive : public ParameterValidator {
public:
    bool AllowParameterChange(Parameter*, const void* value, uint32_t) override
    {
        return *static_cast<const int32_t*>(value) > 0;
    }
};

// A judge's published list with a setting of every type the kit reads.
struct JudgeList {
    float floor = 1;
    float target = 2;
    int32_t count = 4;
    bool strict = false;
    std::string label = "standard";
    PairEnd floorRule{true, &target};
    PairEnd targetRule{false, &floor};
    Positive positive;
    Ulmora::Kit::PublishedList published;

    explicit JudgeList(const std::string& path) : published("Kit", "Kit judge", path.c_str())
    {
        ParameterList& list = published.List();
        list.AddParameterFloat(1, "floor", "floor", "", &floor, &floorRule, false, true);
        list.AddParameterFloat(2, "target", "target", "", &target, &targetRule, false, true);
        list.AddParameterInt(3, "count", "count", "", &count, &positive, false, true);
        list.AddParameterBool(4, "strict", "strict", "", &strict, nullptr, false, true);
        list.AddParameterString(5, "label", "label", "", &label, nullptr, false, true);
        published.SetRule("floor", "0 or more; at most target unless that is 0");
        published.SetRule("count", "above 0");
    }
};

std::vector<std::string> Refused(const Ulmora::Kit::RestoredSettings& restored)
{
    std::vector<std::string> texts;
    for (const Ulmora::Kit::RefusedSetting& refused : restored.refused)
        texts.push_back(refused.name + "|" + refused.stored + "|" + refused.reason);
    return texts;
}

TEST(KitSettings, StoredValuesAreTakenWhateverTheOrderTheValidatorsNeed)
{
    RegistrySandbox sandbox;
    const std::string key = sandbox.Key() + "\\Kit";
    // Both above the target in force: the floor alone would be refused.
    StoreText(key, "floor", "16");
    StoreText(key, "target", "32");
    StoreText(key, "count", "7");
    StoreText(key, "strict", "1");
    StoreText(key, "label", " with spaces ");
    JudgeList judge(sandbox.Key());
    const Ulmora::Kit::RestoredSettings restored = Ulmora::Kit::RestoreSettings(judge.published);
    EXPECT_TRUE(restored.Readable()) << restored.problem;
    EXPECT_THAT(Refused(restored), ElementsAre());
    EXPECT_EQ(judge.floor, 16.0f);
    EXPECT_EQ(judge.target, 32.0f);
    EXPECT_EQ(judge.count, 7);
    EXPECT_TRUE(judge.strict);
    EXPECT_EQ(judge.label, " with spaces ");
}

TEST(KitSettings, WhatCannotBeTakenIsLeftOutAndSaidWhy)
{
    RegistrySandbox sandbox;
    const std::string key = sandbox.Key() + "\\Kit";
    const struct {
        const char* name;
        DWORD type;
        std::string data;
        const char* refused;  // null: taken
    } rows[] = {
        {"floor", REG_SZ, std::string("8\0", 2), "floor|8|the judge refuses it; allowed: 0 or more; at most target unless that is 0"},
        {"target", REG_SZ, std::string("4\0", 2), nullptr},
        {"count", REG_SZ, std::string("12 apples\0", 10), "count|12 apples|not a whole number from -2147483648 to 2147483647"},
        {"strict", REG_SZ, std::string("yes\0", 4), "strict|yes|not 1 or 0"},
        {"label", REG_SZ, std::string("ab\0cd\0", 6), "label|ab\\0...|it holds a NUL character"},
    };
    for (const auto& row : rows)
        Store(key, row.name, row.type, row.data);
    JudgeList judge(sandbox.Key());
    const Ulmora::Kit::RestoredSettings restored = Ulmora::Kit::RestoreSettings(judge.published);
    EXPECT_TRUE(restored.Readable());
    std::vector<std::string> expected;
    for (const auto& row : rows) {
        if (row.refused != nullptr)
            expected.push_back(row.refused);
    }
    EXPECT_EQ(Refused(restored), expected);
    // The target was taken; the floor, refused beside it, kept its value.
    EXPECT_EQ(judge.floor, 1.0f);
    EXPECT_EQ(judge.target, 4.0f);
    EXPECT_EQ(judge.count, 4);
    EXPECT_FALSE(judge.strict);
    EXPECT_EQ(judge.label, "standard");
}

TEST(KitSettings, NumbersTheRegistryEditorStoresAsDwordAreTaken)
{
    RegistrySandbox sandbox;
    const std::string key = sandbox.Key() + "\\Kit";
    Store(key, "count", REG_DWORD, std::string("\x09\0\0\0", 4));
    Store(key, "target", REG_DWORD, std::string("\x00\x00\x01\x00", 4));
    JudgeList judge(sandbox.Key());
    EXPECT_THAT(Refused(Ulmora::Kit::RestoreSettings(judge.published)), ElementsAre());
    EXPECT_EQ(judge.count, 9);
    EXPECT_EQ(judge.target, 65536.0f);
}

TEST(KitSettings, NothingStoredIsNoProblem)
{
    RegistrySandbox sandbox;
    JudgeList judge(sandbox.Key());
    const Ulmora::Kit::RestoredSettings restored = Ulmora::Kit::RestoreSettings(judge.published);
    EXPECT_TRUE(restored.Readable());
    EXPECT_TRUE(restored.refused.empty());
    EXPECT_EQ(judge.floor, 1.0f);
}

#ifndef _WIN32
TEST(KitSettings, AStoreThatCannotBeReadSetsNothingAndSaysWhy)
{
    RegistrySandbox sandbox;
    const std::string key = sandbox.Key() + "\\Kit";
    StoreText(key, "count", "7");
    std::ofstream(sandbox.StoreFile(), std::ios::binary | std::ios::app) << "garbage\n";
    JudgeList judge(sandbox.Key());
    const Ulmora::Kit::RestoredSettings restored = Ulmora::Kit::RestoreSettings(judge.published);
    EXPECT_FALSE(restored.Readable());
    EXPECT_THAT(restored.problem, ::testing::StartsWith(sandbox.StoreFile().string() + ": line "));
    EXPECT_EQ(judge.count, 4);
}
#endif

TEST(KitSettings, RulesArePublishedBesideTheSettings)
{
    JudgeList judge("Software\\UlmoraTests");
    ParameterList& list = judge.published.List();
    EXPECT_EQ(Ulmora::Kit::SettingRule(list, "count"), "above 0");
    EXPECT_EQ(Ulmora::Kit::SettingRule(list, "target"), "");
    judge.published.SetRule("count", "from 1 to 64");
    EXPECT_EQ(Ulmora::Kit::SettingRule(list, "count"), "from 1 to 64");
    // The rules are neither settings nor visible.
    Parameter* rules = list.FindParameter(Ulmora::Kit::kRulesID);
    ASSERT_NE(rules, nullptr);
    EXPECT_FALSE(rules->IsVisible());
    EXPECT_FALSE(Ulmora::Kit::IsSetting(rules));
    EXPECT_TRUE(Ulmora::Kit::IsSetting(list.FindParameter(3)));
    EXPECT_FALSE(Ulmora::Kit::IsSetting(list.FindParameter(Ulmora::Kit::kSummaryID)));
}

} // namespace
