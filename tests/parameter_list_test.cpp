// Parameter lists: building, lookup, copying values between lists, observers,
// ownership, and the dummy parameters every list carries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>

#include "support/RecordingObserver.h"
#include "ulmora/Ulmora.h"

namespace {

using Log = std::vector<std::string>;
using UlmoraTest::Count;
using UlmoraTest::RecordingObserver;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A ParameterInt that logs its destruction, to prove every parameter a list
// owns is released exactly once (the sanitizer build catches a second time).
class CountedInt : public ParameterInt {
public:
    // Keeps a label and a pointer to a shared log, which must outlive the parameter.
    CountedInt(int32_t* variable, Log* log, std::string name)
        : ParameterInt(variable), m_Log(log), m_Label(std::move(name))
    {
    }
    // Writing from the destructor lets the log show when, and how often, a list deletes what it
    // owns.
    ~CountedInt() override { m_Log->push_back("deleted " + m_Label); }

private:
    Log* m_Log;
    std::string m_Label;
};

ParameterInt* IntAt(ParameterList& list, int32_t index)
{
    // Null when the index is out of range or the parameter there is not a ParameterInt, since
    // dynamic_cast yields null for both.
    return dynamic_cast<ParameterInt*>(list.GetParameter(index));
}

TEST(ParameterList, DefaultListIsNamedNonameAndEmpty)
{
    ParameterList list;
    EXPECT_EQ(list.GetName(), "noname");
    EXPECT_EQ(list.GetDisplayName(), "noname");
    EXPECT_EQ(list.GetDescription(), "");
    EXPECT_EQ(list.GetNumParameters(), 0u);
    EXPECT_EQ(ParameterList::ParameterListImplementationVersion(), 3u);
}

TEST(ParameterList, ShortFormUsesTheNameTwiceAndDefaultFlags)
{
    int32_t value = 0;
    ParameterList list;
    // The five-argument form has no display name, so the name is reused for it, and the parameter
    // comes out visible and writable.
    list.AddParameterInt(4, "N", "D", &value, nullptr);
    Parameter* p = list.GetParameter(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetParameterID(), 4u);
    EXPECT_STREQ(p->GetName(), "N");
    EXPECT_STREQ(p->GetDisplayName(), "N");
    EXPECT_STREQ(p->GetDescription(), "D");
    EXPECT_TRUE(p->IsVisible());
    EXPECT_FALSE(p->IsReadOnly());

    // The eight-argument form: name "R", display name "Read only", empty description, read-only
    // and hidden.
    list.AddParameterInt(5, "R", "Read only", "", &value, nullptr, true, false);
    ParameterInt* readOnly = IntAt(list, 1);
    // A read-only parameter refuses the new value, so the bound variable keeps 0.
    readOnly->SetValue(int32_t(9));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(readOnly->IsVisible());
}

// Records what each short form hands to its full form, and how a parameter
// looks when it reaches AddParameter.
class RecordingList : public ParameterList {
public:
    using ParameterList::AddParameterInt;
    using ParameterList::AddParameterEnum;
    // The using declarations keep the base's other overloads visible; without them this override
    // would hide the short forms the test calls. It logs the arguments and forwards them, which
    // shows that a short form goes through this virtual full form.
    void AddParameterInt(uint32_t id, std::string name, std::string displayName,
                         std::string description, int32_t* variable,
                         ParameterValidator* validator, bool readOnly, bool visible) override
    {
        calls.push_back("full int " + name + "/" + displayName + "/" + description +
                        (readOnly ? " ro" : " rw") + (visible ? " visible" : " hidden"));
        ParameterList::AddParameterInt(id, name, displayName, description, variable, validator,
                                       readOnly, visible);
    }
    // Logs the flags the parameter already carries when it is appended, then lets the base take
    // it.
    void AddParameter(Parameter* parameter) override
    {
        calls.push_back(std::string("append ") + parameter->GetName() + " id " +
                        std::to_string(parameter->GetParameterID()) +
                        (parameter->IsReadOnly() ? " ro" : " rw"));
        ParameterList::AddParameter(parameter);
    }
    std::vector<std::string> calls;
};

TEST(ParameterList, AddFormsSetUpTheParameterBeforeAppendingIt)
{
    Log log;
    RecordingObserver validatorLog("V", &log);
    // Forwards both validator calls to a RecordingObserver so they land in the shared log.
    struct Validator : ParameterValidator {
        explicit Validator(IParameterObserver* forward) : m_Forward(forward) {}
        bool AllowParameterChange(Parameter* p, const void* v, uint32_t c) override
        {
            return m_Forward->AllowParameterChange(p, v, c);
        }
        void NotifyParameterChanged(Parameter* p, uint32_t c) override
        {
            m_Forward->NotifyParameterChanged(p, c);
        }
        IParameterObserver* m_Forward;
    } validator(&validatorLog);

    int32_t value = 0;
    RecordingList list;
    // The short form arrives at the full form with the name doubled, read-write and visible, and
    // the full form applies those flags before appending.
    list.AddParameterInt(7, "N", "D", &value, &validator);
    list.AddParameterInt(8, "M", "Shown", "E", &value, nullptr, true, false);
    EXPECT_THAT(list.calls, ElementsAre("full int N/N/D rw visible", "append N id 7 rw",
                                        "full int M/Shown/E ro hidden", "append M id 8 ro"));
    // The validator came after SetReadOnly and SetVisible: it heard nothing.
    EXPECT_THAT(log, IsEmpty());
    // A real change reaches the validator twice: it is asked first and told afterwards.
    IntAt(list, 0)->SetValue(int32_t(3));
    EXPECT_THAT(log, ElementsAre("V:allow", "V:changed"));
}

TEST(ParameterList, EveryFamilyMakesItsClass)
{
    int32_t i = 0;
    float f = 0;
    bool b = false;
    std::string s;
    Parameter::Color c = {};
    DoubleZeroString choices;
    // One choice is enough; the same DoubleZeroString also backs the dynamic list below.
    choices.Add("x");
    ParameterList nested;
    nested.SetName("nested");
    nested.SetDisplayName("Nested");
    nested.SetDescription("inner");

    ParameterList list;
    list.AddParameterFloat(0, "f", "", &f, nullptr);
    list.AddParameterInt(1, "i", "", &i, nullptr);
    list.AddParameterBool(2, "b", "", &b, nullptr);
    list.AddParameterString(3, "s", "", &s, nullptr);
    list.AddParameterFile(4, "file", "", "*.txt", &s, nullptr);
    list.AddParameterEnum(5, "e1", "", choices, &i, nullptr);
    list.AddParameterEnum(6, "e2", "", {"a", "b"}, {"da", "db"}, &i, nullptr);
    // The explicit length 7 keeps the embedded NUL and the "c;" after it; built from the literal
    // alone, the string would stop at the NUL.
    list.AddParameterEnum(7, "e3", "", std::string("a;b;\0c;", 7), &i, nullptr);
    list.AddParameterDynamicList(8, "d", "d", "", &choices, &i, nullptr, false, true);
    list.AddParameterColor(9, "c", "", &c, Parameter::Color::ColorFormatAlternate, nullptr);
    list.AddParameterList(10, &nested, nullptr, false, true);

    // Type codes by position, as this test expects them: int 0, float 1, string 2, each enum form
    // 3, bool 4, color 6, file 7, nested list 9, dynamic list 10.
    const int expected[] = {1, 0, 4, 2, 7, 3, 3, 3, 10, 6, 9};
    ASSERT_EQ(list.GetNumParameters(), 11u);
    for (int32_t n = 0; n < 11; ++n)
        EXPECT_EQ(list.GetParameter(n)->Type(), expected[n]) << "parameter " << n;

    EXPECT_EQ(static_cast<ParameterFile*>(list.GetParameter(4))->GetExtensions(), "*.txt");
    EXPECT_EQ(static_cast<ParameterEnum*>(list.GetParameter(6))->GetDescription(1), "db");
    // The choice text counts up to its first NUL.
    EXPECT_EQ(static_cast<ParameterEnum*>(list.GetParameter(7))->GetChoiceCount(), 2u);
    // The holder takes its name, display name and description from the nested list, and its
    // variable pointer is that list itself.
    Parameter* holder = list.GetParameter(10);
    EXPECT_STREQ(holder->GetName(), "nested");
    EXPECT_STREQ(holder->GetDisplayName(), "Nested");
    EXPECT_STREQ(holder->GetDescription(), "inner");
    EXPECT_EQ(holder->GetVariablePointer(), &nested);
}

TEST(ParameterList, OutOfRangeIndexesAndNullNestedListsAreHarmless)
{
    int32_t value = 0;
    ParameterList list;
    EXPECT_EQ(list.GetParameter(0), nullptr);
    list.AddParameterInt(1, "a", "", &value, nullptr);
    // Indexes are checked on both sides, so -1 and INT_MIN give null, just as 1 and INT_MAX do
    // past the end.
    for (int32_t index : {-1, 1, INT_MAX, INT_MIN})
        EXPECT_EQ(list.GetParameter(index), nullptr) << "index " << index;
    // Neither a holder for a null list nor a null parameter is added, so the count stays at 1.
    list.AddParameterList(2, nullptr, nullptr, false, true);
    list.AddParameter(nullptr);
    EXPECT_EQ(list.GetNumParameters(), 1u);
}

TEST(ParameterList, FindParameterReturnsTheFirstMatch)
{
    int32_t a = 0, b = 0, source = 5;
    ParameterList list;
    // Identifiers need not be unique: both parameters are kept, and lookup stops at the first.
    list.AddParameterInt(1, "first", "", &a, nullptr);
    list.AddParameterInt(1, "second", "", &b, nullptr);
    EXPECT_EQ(list.GetNumParameters(), 2u);
    EXPECT_EQ(list.FindParameter(1), list.GetParameter(0));
    EXPECT_EQ(list.FindParameter(2), nullptr);

    ParameterList other;
    other.AddParameterInt(1, "x", "", &source, nullptr);
    // Assignment copies values, not parameters. Source id 1 writes 5 into a, the first match,
    // while b keeps 0.
    list = other;
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 0);

    ParameterList nested;
    // The same nested list may be held twice under one identifier, giving 2 + 2 = 4 parameters.
    list.AddParameterList(3, &nested, nullptr, false, true);
    list.AddParameterList(3, &nested, nullptr, false, true);
    EXPECT_EQ(list.GetNumParameters(), 4u);
}

TEST(ParameterList, AssignmentCopiesValuesOnlyBetweenMatchingTypes)
{
    Log log;
    RecordingObserver o("O", &log);
    int32_t targetInt = 1, targetOther = 1, targetUnmatched = 1;
    float sourceFloat = 2.5f;
    int32_t sourceInt = 7, sourceOnly = 9;
    std::string targetText = "t";

    ParameterList target;
    target.SetName("target");
    target.AddParameterInt(1, "mismatch", "", &targetOther, nullptr);
    target.AddParameterInt(2, "match", "", &targetInt, nullptr);
    target.AddParameterInt(3, "unmatched", "", &targetUnmatched, nullptr);
    target.AddParameterString(4, "text", "", &targetText, nullptr);
    // The observer is attached to the four target parameters before the copy.
    target.AddObserverToParameters(&o);

    ParameterList source;
    source.SetName("source");
    source.AddParameterFloat(1, "mismatch", "", &sourceFloat, nullptr);
    source.AddParameterInt(2, "match", "", &sourceInt, nullptr);
    source.AddParameterInt(5, "only in source", "", &sourceOnly, nullptr);
    source.AddParameterInt(4, "text as int", "", &sourceInt, nullptr);

    // Values move only where both identifier and type match. Id 1 is float against int, id 3 is
    // absent from the source, id 4 is int against string, and id 5 has no target, so only id 2
    // changes. The target keeps its name and its count.
    target = source;
    EXPECT_EQ(targetOther, 1);
    EXPECT_EQ(targetInt, 7);
    EXPECT_EQ(targetUnmatched, 1);
    EXPECT_EQ(targetText, "t");
    EXPECT_EQ(target.GetName(), "target");
    EXPECT_EQ(target.GetNumParameters(), 4u);
    // Only the matching parameter was asked and told.
    EXPECT_THAT(log, ElementsAre("O:allow", "O:translate", "O:changed"));
    // lastParameter is the target's own parameter at index 1, not the source's.
    EXPECT_EQ(o.lastParameter, target.GetParameter(1));

    // Assigning a list to itself leaves every value as it was.
    target = target; // self: every value assigned to itself
    EXPECT_EQ(targetInt, 7);
}

TEST(ParameterList, AssignmentBetweenLargeListsKeepsTheFirstMatchRule)
{
    // Large enough for the index to be built in groups; identifiers repeat
    // from position 50,000 on, in a scrambled order.
    const uint32_t count = 70000, distinct = 50000;
    // Targets start at -1 so that any write from the source shows. Each source value equals its
    // position k.
    std::vector<int32_t> targets(count, -1), sources(distinct);
    ParameterList target, source;
    for (uint32_t i = 0; i < count; ++i) {
        // The multiplier is odd, so it maps the 50,000 values of i % distinct to 50,000 distinct
        // identifiers. Positions 50,000 and up repeat the identifiers of positions 0 to 19,999.
        const uint32_t id = (i % distinct) * 2654435761u;
        target.AddParameterInt(id, "t", "", &targets[i], nullptr);
    }
    for (uint32_t i = 0; i < distinct; ++i) {
        // The source is added back to front, so its order differs from the target's.
        const uint32_t k = distinct - 1 - i;
        sources[k] = static_cast<int32_t>(k);
        source.AddParameterInt(k * 2654435761u, "s", "", &sources[k], nullptr);
    }
    target = source;
    int wrong = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Positions 3 and 50,003 share an identifier. Only position 3, the first, receives source
        // value 3, so the whole tail must stay at -1.
        const int32_t expected = i < distinct ? static_cast<int32_t>(i) : -1;
        wrong += targets[i] != expected ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0);
}

// Lists built in the same order are copied position by position, as long as
// the positions hold the first parameter with their identifier; a repeated
// identifier, or a change of order, must still reach the first match. Each
// case is checked against a plain model of the rule: every source value, in
// source order, goes to the first target parameter with its identifier.
TEST(ParameterList, AssignmentInListOrderKeepsTheFirstMatchRule)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> target, source;
    };
    std::vector<uint32_t> repeatingTail(70000), sameOrderThenShuffled(70000), shuffled(70000);
    for (uint32_t i = 0; i < repeatingTail.size(); ++i)
        repeatingTail[i] = (i % 50000) * 2654435761u;
    // From 30,000 on, 7919 shares no factor with 40,000, so (i * 7919) % 40000 meets every residue
    // once. Both large vectors therefore hold 0 to 69,999 each exactly once, in different orders
    // after 30,000.
    for (uint32_t i = 0; i < sameOrderThenShuffled.size(); ++i)
        sameOrderThenShuffled[i] = i < 30000 ? i : 30000 + (i * 7919u) % 40000;
    for (uint32_t i = 0; i < shuffled.size(); ++i)
        shuffled[i] = i < 30000 ? i : 69999 - (i - 30000);
    // Worked case: target {1,2,1,3,2} with source {1,2,1,3,2} gives {2,4,-1,3,-1}. Source position
    // 2 overwrites position 0's value of 0, source position 4 overwrites position 1's value of 1,
    // and target positions 2 and 4 receive nothing.
    const std::vector<Case> cases = {
        {"same order, repeats", {1, 2, 1, 3, 2}, {1, 2, 1, 3, 2}},
        {"repeat first met in order", {1, 2, 3, 2}, {1, 2, 2, 3}},
        {"in order, then out of order", {1, 2, 3, 4, 5, 3}, {1, 2, 5, 3, 4}},
        {"out of order, then in order", {5, 1, 2, 3, 1}, {1, 2, 3, 1, 5}},
        {"source longer, unknown identifiers", {1, 2}, {1, 9, 2, 8}},
        {"large, repeats in the tail", repeatingTail, repeatingTail},
        {"large, in order then another order", sameOrderThenShuffled, shuffled},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> targets(c.target.size(), -1), sources(c.source.size());
        ParameterList target, source;
        for (size_t i = 0; i < c.target.size(); ++i)
            target.AddParameterInt(c.target[i], "t", "", &targets[i], nullptr);
        for (size_t i = 0; i < c.source.size(); ++i) {
            sources[i] = static_cast<int32_t>(i);
            source.AddParameterInt(c.source[i], "s", "", &sources[i], nullptr);
        }
        // emplace leaves an existing key alone, so firstAt keeps the first target position of each
        // identifier.
        std::map<uint32_t, size_t> firstAt;
        for (size_t i = 0; i < c.target.size(); ++i)
            firstAt.emplace(c.target[i], i);
        std::vector<int32_t> expected(c.target.size(), -1);
        // A later source value with the same identifier overwrites an earlier one in the model,
        // following the copy's source order.
        for (size_t i = 0; i < c.source.size(); ++i) {
            const auto first = firstAt.find(c.source[i]);
            if (first != firstAt.end())
                expected[first->second] = static_cast<int32_t>(i);
        }
        target = source;
        size_t wrong = 0;
        for (size_t i = 0; i < targets.size(); ++i)
            wrong += targets[i] != expected[i] ? 1 : 0;
        EXPECT_EQ(wrong, 0u) << c.name;
    }
}

// Appends a parameter to its list the first time it is told of a stored value.
class AppendingObserver : public ParameterValidator {
public:
    AppendingObserver(ParameterList* list, int32_t* variable) : m_List(list), m_Variable(variable)
    {
    }
    // m_List is cleared before adding, so only the first notification appends.
    void NotifyParameterTranslate(Parameter*, uint32_t) override
    {
        if (m_List != nullptr) {
            ParameterList* list = m_List;
            m_List = nullptr;
            list->AddParameterInt(20, "late", "", m_Variable, nullptr);
        }
    }

private:
    ParameterList* m_List;
    int32_t* m_Variable;
};

TEST(ParameterList, AssignmentFindsParametersAddedWhileItCopies)
{
    int32_t early = 0, late = 0, fromEarly = 1, fromLate = 2;
    ParameterList target;
    AppendingObserver appender(&target, &late);
    // The appender is early's validator, so copying id 10 into early appends id 20 while the copy
    // is still running.
    target.AddParameterInt(10, "early", "", &early, &appender);

    ParameterList source;
    source.AddParameterInt(10, "early", "", &fromEarly, nullptr);
    source.AddParameterInt(20, "late", "", &fromLate, nullptr);
    // Source id 20 comes after id 10, so the copy must find the parameter appended just before it.
    target = source;
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 2);
}

// A list that finds parameters its own way: assignment must still ask it.
class RedirectingList : public ParameterList {
public:
    // Sends a lookup for 1 to identifier 2; every other identifier is looked up as usual.
    Parameter* FindParameter(uint32_t id) const override
    {
        return ParameterList::FindParameter(id == 1 ? 2 : id);
    }
};

TEST(ParameterList, AssignmentLooksUpThroughTheVirtualFindParameter)
{
    int32_t one = 0, two = 0, source = 4;
    RedirectingList target;
    target.AddParameterInt(1, "one", "", &one, nullptr);
    target.AddParameterInt(2, "two", "", &two, nullptr);
    ParameterList from;
    from.AddParameterInt(1, "x", "", &source, nullptr);
    // The cast selects ParameterList's assignment, because RedirectingList's implicit one accepts
    // only another RedirectingList.
    static_cast<ParameterList&>(target) = from;
    // Source id 1 went through the override to "two", so "one" was never written.
    EXPECT_EQ(one, 0);
    EXPECT_EQ(two, 4);
}

TEST(ParameterList, ObserversReachNestedListsButNotLaterParameters)
{
    Log log;
    RecordingObserver o("O", &log);
    int32_t a = 0, b = 0, c = 0;
    ParameterList inner;
    inner.AddParameterInt(1, "inner", "", &a, nullptr);
    ParameterList outer;
    outer.AddParameterList(1, &inner, nullptr, false, true);
    outer.AddParameterInt(2, "outer", "", &b, nullptr);

    // Attaches to the parameters present now, including the one in the nested list. "later" is
    // added afterwards and stays unobserved.
    outer.AddObserverToParameters(&o);
    outer.AddParameterInt(3, "later", "", &c, nullptr);
    IntAt(inner, 0)->SetValue(int32_t(1));
    IntAt(outer, 1)->SetValue(int32_t(1));
    IntAt(outer, 2)->SetValue(int32_t(1));
    // Three values were set, but only inner and outer report, giving 2 translates.
    EXPECT_EQ(Count(log, "O:translate"), 2);

    log.clear();
    // Removal also reaches into the nested list, so neither parameter reports any more.
    outer.RemoveObserverToParameters(&o);
    IntAt(inner, 0)->SetValue(int32_t(2));
    IntAt(outer, 1)->SetValue(int32_t(2));
    EXPECT_THAT(log, IsEmpty());
}

TEST(ParameterList, DestructionTellsObserversFirstThenDeletesEachParameterOnce)
{
    Log log;
    struct ListObserver : IParameterListObserver {
        explicit ListObserver(Log* log, const char* name) : m_Log(log), m_Name(name) {}
        void NotifyParameterListDestroyed(ParameterList* list) override
        {
            m_Log->push_back(std::string(m_Name) + " told, " +
                             std::to_string(list->GetNumParameters()) + " parameters");
        }
        Log* m_Log;
        const char* m_Name;
    } first(&log, "first"), second(&log, "second"), removed(&log, "removed");

    int32_t value = 0;
    {
        ParameterList list;
        // first is added twice and a null pointer once, yet first is told only once below. removed
        // is taken off before the end and is never told.
        list.AddObserver(&first);
        list.AddObserver(&first);
        list.AddObserver(nullptr);
        list.AddObserver(&removed);
        list.AddObserver(&second);
        list.RemoveObserver(&removed);
        list.AddParameter(new CountedInt(&value, &log, "a"));
        list.AddParameter(new CountedInt(&value, &log, "b"));
    }
    // Observers are told in the order they were added, while both parameters still exist; only
    // then are the parameters deleted, each once and in order.
    EXPECT_THAT(log, ElementsAre("first told, 2 parameters", "second told, 2 parameters",
                                 "deleted a", "deleted b"));
}

TEST(ParameterList, NestedListsAreNotOwnedByTheListHoldingThem)
{
    Log log;
    int32_t value = 0;
    auto inner = std::make_unique<ParameterList>();
    inner->AddParameter(new CountedInt(&value, &log, "inner"));
    {
        ParameterList outer;
        // Outer holds the same inner list twice, yet destroying outer deletes neither the list nor
        // its parameter.
        outer.AddParameterList(1, inner.get(), nullptr, false, true);
        outer.AddParameterList(2, inner.get(), nullptr, false, true);
    }
    EXPECT_THAT(log, IsEmpty());
    // The only deletion comes from the list's real owner.
    inner.reset();
    EXPECT_THAT(log, ElementsAre("deleted inner"));
}

// --- Dummy parameters -----------------------------------------------------------

class DummyView : public ParameterList {
public:
    using ParameterList::GetDummyParameter;
    // Reads the table of any list, not only of a DummyView.
    static Parameter* DummyOf(ParameterList& list, uint32_t type)
    {
        // Taken through DummyView, the address is a pointer to ParameterList's member, so it can
        // be applied to any list. A direct call on a plain ParameterList would not be allowed from
        // here.
        Parameter* (ParameterList::*get)(uint32_t) = &DummyView::GetDummyParameter;
        return (list.*get)(type);
    }
};

TEST(DummyParameters, EveryListCarriesTheSameDefaults)
{
    DummyView first, second;
    // Type 8 is left out because it has no default, as checked below.
    for (uint32_t type : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 10u}) {
        Parameter* dummy = first.GetDummyParameter(type);
        ASSERT_NE(dummy, nullptr) << "type " << type;
        EXPECT_EQ(dummy, second.GetDummyParameter(type)) << "type " << type;
        // Types 5 and 6 share one default, which reports type 5. Every default carries identifier
        // 0xFFFFFFFF.
        EXPECT_EQ(dummy->Type(), type == 6 ? 5 : static_cast<int>(type)) << "type " << type;
        EXPECT_EQ(dummy->GetParameterID(), 0xFFFFFFFFu);
    }
    EXPECT_EQ(first.GetDummyParameter(5), first.GetDummyParameter(6));
    EXPECT_EQ(first.GetDummyParameter(8), nullptr);
    EXPECT_EQ(first.GetDummyParameter(11), nullptr);

    // The default enum has no choices and no descriptions, and asking for its display value
    // empties the string passed in.
    auto* dummyEnum = static_cast<ParameterEnum*>(first.GetDummyParameter(3));
    EXPECT_EQ(dummyEnum->GetChoiceCount(), 0u);
    EXPECT_FALSE(dummyEnum->DescriptionsAvailable());
    std::string text = "x";
    dummyEnum->GetDisplayValue(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(static_cast<ParameterDynamicList*>(first.GetDummyParameter(10))->GetChoiceCount(),
              0u);
}

TEST(DummyParameters, TheDefaultListHoldsItsOwnHolder)
{
    DummyView list;
    // The type 9 default holds a default list. That list's own type 9 entry is this same holder,
    // and its type 0 entry is the shared default.
    Parameter* holder = list.GetDummyParameter(9);
    auto* defaultList = static_cast<ParameterList*>(holder->GetVariablePointer());
    ASSERT_NE(defaultList, nullptr);
    EXPECT_EQ(defaultList->GetName(), "noname");
    EXPECT_EQ(DummyView::DummyOf(*defaultList, 9), holder);
    EXPECT_EQ(DummyView::DummyOf(*defaultList, 0), list.GetDummyParameter(0));
}

TEST(DummyParameters, ReplacingAnEntryConcernsOneListAndNothingIsDeleted)
{
    Log log;
    int32_t value = 0;
    CountedInt replacement(&value, &log, "replacement");
    DummyView other;
    Parameter* original = other.GetDummyParameter(3);
    {
        DummyView list;
        // A replacement applies only to this list; a list built earlier still sees the original.
        // Registering type 12 with null is accepted.
        list.AddDummyParameter(3, &replacement);
        list.AddDummyParameter(12, nullptr);
        EXPECT_EQ(list.GetDummyParameter(3), &replacement);
        EXPECT_EQ(other.GetDummyParameter(3), original);
    }
    // replacement lives on the stack; the list ended without deleting it, so the log stays empty.
    EXPECT_THAT(log, IsEmpty());
    // Lists come and go; the defaults stay.
    DummyView later;
    // A list made after the replacing one is gone gets the original default again.
    EXPECT_EQ(later.GetDummyParameter(3), original);
    EXPECT_EQ(original->Type(), TypeEnum);
}

TEST(InterpreterManager, OwnsADefaultParameterList)
{
    Ulmora::IApplication* application = nullptr;
    // The application comes back through an out pointer and must be handed back to
    // ReleaseApplication.
    CreateApplication(&application);
    ParameterList* list = application->GetParameterList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetName(), "noname");
    // Repeated calls return the same list.
    EXPECT_EQ(application->GetParameterList(), list);
    ReleaseApplication(&application);
}

} // namespace
