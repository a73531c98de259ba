// The HTML report drawn by the host's own report code: the charts' geometry
// against the numbers they show, whatever the numbers, and values that are
// markup or bad bytes staying text. What a browser makes of the page is
// tests/host/html_test.py's part.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "report/Formats.h"
#include "report/HtmlReport.h"
#include "report/Svg.h"

namespace {

using Host::TrendPoint;
using ::testing::HasSubstr;
using ::testing::Not;

struct Element {
    std::string tag;
    std::map<std::string, std::string> attributes;
    bool Has(const std::string& cls) const
    {
        const auto found = attributes.find("class");
        if (found == attributes.end())
            return false;
        return (" " + found->second + " ").find(" " + cls + " ") != std::string::npos;
    }
    double Number(const std::string& name) const { return std::stod(attributes.at(name)); }
};

// The start tags of `markup` with their attributes (the page writes every
// attribute value in double quotes).
std::vector<Element> Elements(const std::string& markup, const std::string& tag)
{
    std::vector<Element> elements;
    static const std::regex kTag("<([a-z]+)((?:\\s+[a-zA-Z0-9-]+=\"[^\"]*\")*)\\s*/?>");
    static const std::regex kAttribute("([a-zA-Z0-9-]+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(markup.begin(), markup.end(), kTag); it != std::sregex_iterator(); ++it) {
        if ((*it)[1] != tag)
            continue;
        Element element{tag, {}};
        const std::string attributes = (*it)[2];
        for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), kAttribute);
             a != std::sregex_iterator(); ++a)
            element.attributes[(*a)[1]] = (*a)[2];
        elements.push_back(element);
    }
    return elements;
}

std::vector<std::pair<double, double>> Outline(const Element& polygon)
{
    std::vector<std::pair<double, double>> points;
    std::string text = polygon.attributes.at("points");
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(at, end - at);
        const size_t comma = pair.find(',');
        points.push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
        at = end + 1;
    }
    return points;
}

TrendPoint Point(double value, double spread, bool regression = false)
{
    TrendPoint point;
    point.value = value;
    point.spread = spread;
    point.regression = regression;
    return point;
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kMax = std::numeric_limits<double>::max();

struct Series {
    const char* name;
    std::vector<TrendPoint> points;
};

const std::vector<Series>& AllSeries()
{
    static const std::vector<Series> series = {
        {"usual", {Point(2.0e9, 0.02), Point(2.1e9, 0.03), Point(1.4e9, 0.02, true), Point(1.5e9, 0.01)}},
        {"one run", {Point(7.1e9, 0.05)}},
        {"flat", {Point(5, 0), Point(5, 0), Point(5, 0)}},
        {"zeros", {Point(0, 0.1), Point(0, 0)}},
        {"negative", {Point(-3, 0.1), Point(4, 0.2), Point(-1e-3, 0)}},
        {"largest doubles", {Point(kMax, 0.5), Point(-kMax, 0.5), Point(kMax / 3, 0)}},
        {"smallest doubles", {Point(5e-324, 0), Point(1e-320, 0.1)}},
        {"spread beyond sense", {Point(10, 1e300), Point(12, 50), Point(11, -1)}},
        {"non-finite left out", {Point(kNaN, 0), Point(3, kNaN), Point(kInf, 0), Point(4, kInf), Point(-kInf, 0)}},
    };
    return series;
}

TEST(HtmlTrendChart, EveryPointIsDrawnInOrderInsideItsBandAndInsideTheChart)
{
    for (const Series& series : AllSeries()) {
        SCOPED_TRACE(series.name);
        std::vector<TrendPoint> kept;
        for (const TrendPoint& point : series.points)
            if (std::isfinite(point.value))
                kept.push_back(point);
        const std::string svg = Host::TrendChart(series.points, "bytes_per_second", true);
        EXPECT_THAT(svg, Not(HasSubstr("nan")));
        EXPECT_THAT(svg, Not(HasSubstr("inf")));
        const std::vector<Element> frame = Elements(svg, "svg");
        ASSERT_EQ(frame.size(), 1u);
        const double width = frame[0].Number("width"), height = frame[0].Number("height");
        const std::vector<Element> circles = Elements(svg, "circle");
        ASSERT_EQ(circles.size(), kept.size());
        for (size_t i = 0; i < circles.size(); ++i) {
            const double x = circles[i].Number("cx"), y = circles[i].Number("cy");
            EXPECT_TRUE(x >= 0 && x <= width && y >= 0 && y <= height) << x << "," << y;
            if (i > 0) {
                EXPECT_GT(x, circles[i - 1].Number("cx"));
            }
            // A larger value is drawn higher (smaller y), never lower.
            for (size_t j = 0; j < circles.size(); ++j) {
                if (kept[i].value > kept[j].value) {
                    EXPECT_LE(y, circles[j].Number("cy") + 0.05) << i << " above " << j;
                }
            }
            EXPECT_EQ(circles[i].Has("regression"), kept[i].regression) << i;
            EXPECT_EQ(circles[i].Has("current"), i + 1 == circles.size()) << i;
        }
        const std::vector<Element> bands = Elements(svg, "polygon");
        bool anySpread = false;
        for (const TrendPoint& point : kept)
            anySpread = anySpread || (std::isfinite(point.spread) && point.spread > 0 && point.value != 0);
        if (kept.size() > 1 && anySpread) {
            ASSERT_EQ(bands.size(), 1u);
            const auto outline = Outline(bands[0]);
            ASSERT_EQ(outline.size(), 2 * kept.size());
            for (size_t i = 0; i < kept.size(); ++i) {
                const auto upper = outline[i], lower = outline[outline.size() - 1 - i];
                EXPECT_DOUBLE_EQ(upper.first, circles[i].Number("cx"));
                EXPECT_DOUBLE_EQ(lower.first, circles[i].Number("cx"));
                EXPECT_LE(upper.second, circles[i].Number("cy") + 0.05) << i;
                EXPECT_GE(lower.second, circles[i].Number("cy") - 0.05) << i;
            }
        } else if (kept.size() > 1) {
            EXPECT_TRUE(bands.empty());
        }
    }
}

TEST(HtmlTrendChart, NothingToDrawWithoutAFiniteValue)
{
    EXPECT_EQ(Host::TrendChart({}, "seconds", true), "");
    EXPECT_EQ(Host::TrendChart({Point(kNaN, 0), Point(kInf, 0)}, "seconds", true), "");
}

TEST(HtmlTrendChart, TheLastPointIsThisRunOnlyWhenSaid)
{
    const std::vector<TrendPoint> points = {Point(1, 0), Point(2, 0)};
    const std::string mine = Host::TrendChart(points, "seconds", true);
    const std::string older = Host::TrendChart(points, "seconds", false);
    EXPECT_TRUE(Elements(mine, "circle").back().Has("current"));
    EXPECT_FALSE(Elements(older, "circle").back().Has("current"));
    EXPECT_THAT(mine, HasSubstr("(this run)"));
    EXPECT_THAT(older, Not(HasSubstr("(this run)")));
}

// Where the bar puts each value, by the class of its mark.
std::map<std::string, double> Marks(const std::string& svg)
{
    std::map<std::string, double> marks;
    for (const Element& line : Elements(svg, "line"))
        for (const char* name : {"minimum", "recommended", "maximum", "measured-mark"})
            if (line.Has(name))
                marks[name] = line.Number("x1");
    return marks;
}

TEST(HtmlRequirementBar, MarksStandInTheOrderOfTheirValues)
{
    const struct {
        const char* name;
        double measured, minimum, recommended, maximum;
    } cases[] = {
        {"met", 16, 4, 8, 0},
        {"below recommended", 6, 4, 8, 0},
        {"below minimum", 2, 4, 8, 0},
        {"at the minimum", 4, 4, 8, 0},
        {"minimum only", 3, 4, 0, 0},
        {"recommended only", 9, 0, 8, 0},
        {"above maximum", 0.0024, 0, 0, 0.002},
        {"between minimum and maximum", 50, 10, 20, 80},
        {"zero measured", 0, 4, 8, 0},
        {"measured far above", 1e15, 4, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = Host::RequirementBar(c.measured, c.minimum, c.recommended, c.maximum,
                                                     "bytes", "st-ok");
        ASSERT_FALSE(svg.empty());
        const std::map<std::string, double> marks = Marks(svg);
        const std::map<std::string, double> values = {{"minimum", c.minimum},
                                                      {"recommended", c.recommended},
                                                      {"maximum", c.maximum},
                                                      {"measured-mark", c.measured}};
        for (const auto& value : values) {
            const bool drawn = marks.count(value.first) > 0;
            EXPECT_EQ(drawn, value.first == "measured-mark" || value.second > 0) << value.first;
        }
        for (const auto& a : marks)
            for (const auto& b : marks) {
                if (values.at(a.first) < values.at(b.first)) {
                    EXPECT_LE(a.second, b.second) << a.first << " left of " << b.first;
                }
                if (values.at(a.first) == values.at(b.first)) {
                    EXPECT_DOUBLE_EQ(a.second, b.second) << a.first << " with " << b.first;
                }
            }
        // The met zone starts at the higher of minimum and recommended.
        bool aboveMaximumZone = false;
        for (const Element& rect : Elements(svg, "rect")) {
            aboveMaximumZone = aboveMaximumZone || rect.Has("above-maximum");
            if (rect.Has("met")) {
                const double from = c.recommended > c.minimum ? marks.at("recommended")
                                    : c.minimum > 0          ? marks.at("minimum")
                                                             : 0.0;
                EXPECT_DOUBLE_EQ(rect.Number("x"), from);
            }
        }
        EXPECT_EQ(aboveMaximumZone, c.maximum > 0);
    }
}

TEST(HtmlRequirementBar, NotMeasuredShowsTheThresholdsAloneAndNoThresholdNoBar)
{
    const std::string unmeasured = Host::RequirementBar(-1, 4, 8, 0, "bytes", "st-unknown");
    EXPECT_EQ(Marks(unmeasured).count("measured-mark"), 0u);
    EXPECT_EQ(Marks(unmeasured).size(), 2u);
    EXPECT_EQ(Host::RequirementBar(16, 0, 0, 0, "bytes", "st-ok"), "");
    EXPECT_EQ(Host::RequirementBar(kNaN, kNaN, kInf, -3, "bytes", "st-ok"), "");
}

// The texts a plug-in controls, each made hostile in turn.
const char* const kHostile[] = {
    "<script>alert(1)</script>",
    "</svg></td></tr></table><b id=\"injected\">x</b>",
    "\" onmouseover=\"alert(1)\" x='",
    "<style>body{display:none}</style><!-- ",
    "bad \xff\xfe bytes \xc3\x28 <img src=x onerror=alert(1)>",
};

Host::Report HostileReport(const std::string& text, Host::HostDatabase* database, Host::Trends* trends)
{
    database->AddString("%s", text.c_str(), "system.hostname");
    database->AddString("%s", text.c_str(), ("probe." + text).c_str());
    database->AddString("%s", text.c_str(), "probe.text_bytes");
    database->AddString("%s", "1e9", ("probe." + text + "_bytes_per_second").c_str());
    database->AddString("%s", "0.02", ("probe." + text + "_relative_stddev_ratio").c_str());
    database->AddString("%s", text.c_str(), "probe.status");
    Host::Report report;
    report.database = database;
    Host::ProbeRecord probe;
    probe.name = text;
    probe.values = database->TakeShare();
    report.probes.push_back(probe);
    Host::JudgeRecord judge;
    judge.name = judge.title = judge.summary = text;
    judge.publishesVerdict = true;
    Host::FindingRecord finding;
    finding.key = finding.label = finding.status = finding.measured = finding.unit = finding.note =
        finding.source = text;
    finding.minimum = finding.recommended = finding.maximum = finding.toleranceRatio = text;
    judge.findings.push_back(finding);
    finding.unit = "score";  // a score, for the scores' section
    judge.findings.push_back(finding);
    report.judges.push_back(judge);
    report.settingsProblem = report.saveProblem = text;
    report.failure.kind = "crash";
    report.failure.message = text;
    (*trends)[text] = {Point(1, 0.1)};
    (*trends)["probe." + text + "_bytes_per_second"] = {Point(2, 0.1)};
    return report;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Every format shows values through HumanValue; a huge value must keep all
// its digits and its unit, not be cut off into another number.
TEST(HumanValue, HugeValuesKeepTheirDigitsAndUnit)
{
    const struct {
        const char* unit;
        const char* text;
        const char* suffix;
    } cases[] = {{"ratio", "1e300", " %"}, {"celsius", "1e100", " \xC2\xB0" "C"},
                 {"count", "1.7976931348623157e308", ""}, {"pixels", "-1e200", " px"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string shown = Host::HumanValue(c.unit, c.text);
        ASSERT_GE(shown.size(), std::strlen(c.suffix));
        EXPECT_EQ(shown.substr(shown.size() - std::strlen(c.suffix)), c.suffix);
        // The digits before the point spell the value (to a double's precision).
        const double value = std::stod(c.text) * (std::string(c.unit) == "ratio" ? 100 : 1);
        EXPECT_NEAR(std::stod(shown) / value, 1.0, 1e-12) << shown;
    }
}

TEST(HtmlReport, HostileValuesStayText)
{
    for (const char* text : kHostile) {
        SCOPED_TRACE(text);
        Host::HostDatabase database;
        Host::Trends trends;
        const std::string page = Host::HtmlReport(HostileReport(text, &database, &trends), trends);
        std::string valid;
        EXPECT_FALSE(Host::ToValidUtf8(page, &valid)) << "the page is not valid UTF-8";
        for (const char* markup : {"<script", "<b ", "<img", "<!-- ", "onmouseover=\"", "x='"})
            EXPECT_EQ(Count(page, markup), 0u) << markup;
        EXPECT_EQ(Count(page, "<style"), 1u);
        EXPECT_EQ(Count(page, "<svg"), Count(page, "</svg>"));
        EXPECT_EQ(Count(page, "<td"), Count(page, "</td>"));
        EXPECT_EQ(Count(page, "<table"), Count(page, "</table>"));
        // Still there, as text: the hostile probe's section and the chart
        // under its hostile key.
        EXPECT_EQ(Count(page, "<details class=\"probe\""), 1u);
        EXPECT_EQ(Count(page, "<figure class=\"figure"), 2u);
    }
}

TEST(HtmlReport, ThisRunIsTheLastPointOfItsTrendOnce)
{
    Host::HostDatabase database;
    database.AddString("%s", "2e9", "disk.read_bytes_per_second");
    database.AddString("%s", "0.03", "disk.read_relative_stddev_ratio");
    database.AddString("%s", "1e9", "disk.write_bytes_per_second");
    database.AddString("%s", "0.03", "disk.write_relative_stddev_ratio");
    database.AddString("%s", "5e8", "disk.fresh_bytes_per_second");
    database.AddString("%s", "0.03", "disk.fresh_relative_stddev_ratio");
    Host::Report report;
    report.database = &database;
    report.started = 1767225600;
    Host::ProbeRecord probe;
    probe.name = "disk-speed";
    probe.values = database.TakeShare();
    report.probes.push_back(probe);

    Host::Trends trends;
    TrendPoint earlier = Point(2e9, 0.03), stored = Point(2e9, 0.03);
    earlier.time = report.started - 86400;
    stored.time = report.started;
    trends["disk.read_bytes_per_second"] = {earlier, stored};    // this run stored already
    trends["disk.write_bytes_per_second"] = {earlier, earlier};  // this run not stored
    trends["disk.gone_bytes_per_second"] = {earlier};            // not reported this time
    const std::string page = Host::HtmlReport(report, trends);
    const std::map<std::string, std::string> expected = {{"disk.read_bytes_per_second", "2"},
                                                         {"disk.write_bytes_per_second", "3"},
                                                         {"disk.fresh_bytes_per_second", "1"},
                                                         {"disk.gone_bytes_per_second", "1"}};
    std::map<std::string, std::string> drawn;
    for (const Element& figure : Elements(page, "figure"))
        drawn[figure.attributes.at("data-key")] = figure.attributes.at("data-points");
    EXPECT_EQ(drawn, expected);
}

// The scores' section line of `key`.
std::string ScoreLine(const std::string& page, const std::string& key)
{
    const size_t at = page.find("<span class=\"label\" data-key=\"" + key + "\"");
    if (at == std::string::npos)
        return std::string();
    return page.substr(at, page.find('\n', at) - at);
}

TEST(HtmlReport, ScoresCarryTheUncertaintyTheirJudgeGives)
{
    Host::Report report;
    Host::JudgeRecord judge;
    judge.name = "Score";
    const auto Score = [&](const char* key, const char* measured, const char* uncertainty, const char* note) {
        Host::FindingRecord finding;
        finding.key = key;
        finding.measured = measured;
        finding.unit = "score";
        finding.uncertainty = uncertainty;
        finding.note = note;
        judge.findings.push_back(finding);
    };
    Score("score.field", "1980", "60", "");
    Score("score.note", "1500", "", "1.41x reference \xC2\xB1 40 points");
    Score("score.both", "1700", "25", "\xC2\xB1 99");
    Score("score.none", "1900", "", "a note without one");
    Score("score.text", "1900", "a lot", "\xC2\xB1 x");
    Score("score.unmeasured", "", "60", "");
    report.judges.push_back(judge);
    const std::string page = Host::HtmlReport(report);

    const std::map<std::string, std::string> expected = {
        {"score.field", ">1980 \xC2\xB1 60<"},
        {"score.note", ">1500 \xC2\xB1 40<"},
        {"score.both", ">1700 \xC2\xB1 25<"},
        {"score.none", ">1900 (uncertainty not given)<"},
        {"score.text", ">1900 (uncertainty not given)<"},
        {"score.unmeasured", ">not measured<"}};
    for (const auto& score : expected) {
        SCOPED_TRACE(score.first);
        const std::string line = ScoreLine(page, score.first);
        EXPECT_THAT(line, HasSubstr(score.second));
        // The whisker spans the uncertainty: 1980 +- 60 on the bar's scale.
        if (score.first == "score.field") {
            std::vector<Element> spread;
            for (const Element& line : Elements(line, "line"))
                if (line.Has("spread"))
                    spread.push_back(line);
            ASSERT_EQ(spread.size(), 3u);
            const double scale = Elements(line, "rect")[1].Number("width") / 1980;
            EXPECT_NEAR(spread[0].Number("x1"), 1920 * scale, 0.1);
            EXPECT_NEAR(spread[0].Number("x2"), 2040 * scale, 0.1);
        }
    }
    // The verdict rows give it too.
    EXPECT_THAT(page, HasSubstr("<td class=\"measured\">1980 \xC2\xB1 60</td>"));
}

TEST(HtmlReport, ScoresWithAHistoryGetTheirTrend)
{
    Host::Report report;
    report.started = 1767225600;
    Host::JudgeRecord judge;
    judge.name = "Score";
    Host::FindingRecord base;
    base.key = "score.base";
    base.label = "Base score";
    base.measured = "1800";
    base.unit = "score";
    base.uncertainty = "90";
    judge.findings.push_back(base);
    report.judges.push_back(judge);
    TrendPoint before = Point(2000, 0.04);
    before.time = report.started - 86400;
    Host::Trends trends = {{"score.base", {before}}};
    const std::string page = Host::HtmlReport(report, trends);
    const std::vector<Element> figures = Elements(page, "figure");
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_EQ(figures[0].attributes.at("data-key"), "score.base");
    EXPECT_EQ(figures[0].attributes.at("data-points"), "2");
    // This run's point carries the score's uncertainty as its spread: 90 of 1800.
    EXPECT_THAT(page, HasSubstr("1800 \xC2\xB1 5.0 %"));
}

} // namespace
