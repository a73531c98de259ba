// score: one number to compare machines.
//
// Each figure is compared with one reference machine, a current four-core
// desktop (docs/judges.md says where each of its figures comes from). A
// subscore (processor, memory, disk) is 1000 times the geometric mean of its
// figures' ratios to the reference, so it moves in proportion to them; the
// base score is the geometric mean of the subscores, so that no one of them
// sets it alone, and the lowest subscore is named as the weakest part. Each
// score carries its uncertainty, from the spreads the probes report beside
// their figures, and says when it rests on a figure measured while the
// machine was busy.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "../support/MeasuredFigures.h"
#include "ulmora/PluginKitStore.h"
#include "ulmora/Ulmora.h"

namespace {

using Ulmora::Kit::Finding;

const uint32_t kScoreJudge = 2101;

struct Figure {
    const char* source;
    const char* label;
    double reference;
};

struct Subscore {
    const char* key;
    const char* label;
    std::vector<Figure> figures;
};

// The reference machine: four cores of a current desktop processor at up to
// 4.7 GHz (all four at 4.4 GHz), dual-channel DDR5-4800 and a mainstream
// NVMe solid-state disk. docs/judges.md derives each figure.
const Subscore kSubscores[] = {
    {"score.processor",
     "Processor score",
     {{"compute.integer.single_thread_ops_per_second", "integer, one thread", 9.4e9},
      {"compute.float.single_thread_ops_per_second", "floating point, one thread", 12.5e9},
      {"compute.integer.multi_thread_ops_per_second", "integer, all CPUs", 35e9},
      {"compute.float.multi_thread_ops_per_second", "floating point, all CPUs", 47e9}}},
    {"score.memory",
     "Memory score",
     {{"memory.bandwidth.triad_bytes_per_second", "triad", 49e9},
      {"memory.bandwidth.copy_bytes_per_second", "copy", 43e9}}},
    {"score.disk",
     "Disk score",
     {{"disk.sequential_write_bytes_per_second", "sequential write", 2e9},
      {"disk.sequential_read_bytes_per_second", "sequential read", 2e9},
      {"disk.random_read_iops_per_second", "random 4 KiB reads", 15000}}},
};

bool ReadFigure(const Ulmora::IResultDatabase* database, const char* key, double* value)
{
    std::string text;
    try {
        text = database->GetString("%s", 0, key);
    } catch (const Ulmora::ResultDBException&) {
        return false;
    }
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // Zero or less has no logarithm; such a figure is a failed measurement.
    if (end == text.c_str() || !std::isfinite(number) || number <= 0)
        return false;
    *value = number;
    return true;
}

std::string RatioText(double ratio)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ratio);
    return text;
}

std::string Whole(double value)
{
    return Finding::Number(std::round(value));
}

std::string Join(const std::vector<std::string>& words, const char* separator)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : separator) + word;
    return text;
}

// A score as people read it: "1980 ± 60", or "1980" when its uncertainty is
// not known.
std::string ScoreText(double score, bool knownUncertainty, double uncertainty)
{
    return Whole(score) + (knownUncertainty ? " ± " + Whole(uncertainty) : std::string());
}

// What one subscore came to.
struct Result {
    bool measured = false;
    double logMean = 0;          // mean of log(measured / reference) over its figures
    bool knownUncertainty = true;
    double logUncertainty = 0;   // standard uncertainty of logMean
    std::vector<std::string> disturbed;  // "integer, one thread (45 % ...)"
    std::string name;                    // "processor"
    std::string measuredText;            // its finding's measured text

    double Score() const { return 1000.0 * std::exp(logMean); }
};

class Judge {
public:
    Judge() : m_Published("Score", "Score", "Software\\Ulmora\\Judges")
    {
        for (const Subscore& subscore : kSubscores)
            m_Findings.push_back(&m_Published.AddFinding(subscore.key, subscore.label));
        m_Base = &m_Published.AddFinding("score.base", "Base score");
    }

    ParameterList* List() { return &m_Published.List(); }

    void Interpret(const Ulmora::IResultDatabase* database)
    {
        std::vector<Result> results;
        std::vector<std::string> missingSubscores, shown, disturbedParts;
        for (size_t i = 0; i < m_Findings.size(); ++i) {
            const Subscore& subscore = kSubscores[i];
            Finding& finding = *m_Findings[i];
            Clear(finding);
            const std::string name = ShortName(subscore.key);
            Result result = Evaluate(database, subscore, finding);
            result.name = name;
            if (!result.measured) {
                missingSubscores.push_back(name);
                continue;
            }
            results.push_back(result);
            shown.push_back(name + " " + finding.measured +
                            (finding.uncertainty.empty() ? "" : " ± " + finding.uncertainty));
            if (!result.disturbed.empty())
                disturbedParts.push_back(name);
        }

        Clear(*m_Base);
        m_Base->source.clear();
        if (results.empty()) {
            m_Base->status = "not measured";
            m_Base->note = "no subscore measured";
            m_Published.SetVerdict(0, "no score: nothing measured");
            return;
        }
        // The geometric mean of the subscores, and its uncertainty from
        // theirs (independent figures: their variances add).
        double logSum = 0, variance = 0;
        bool knownUncertainty = true;
        size_t weakest = 0;
        for (size_t i = 0; i < results.size(); ++i) {
            logSum += results[i].logMean;
            variance += results[i].logUncertainty * results[i].logUncertainty;
            knownUncertainty = knownUncertainty && results[i].knownUncertainty;
            if (results[i].logMean < results[weakest].logMean)
                weakest = i;
        }
        const double count = static_cast<double>(results.size());
        const double base = 1000.0 * std::exp(logSum / count);
        const double uncertainty = base * std::sqrt(variance) / count;
        m_Base->status = "info";
        m_Base->measured = Whole(base);
        m_Base->uncertainty = knownUncertainty ? Whole(uncertainty) : "";
        const std::string weakestName = results[weakest].name + " (" + results[weakest].measuredText + ")";
        m_Base->note = "the geometric mean of the subscores; the weakest part: " + weakestName;
        if (!missingSubscores.empty())
            m_Base->note += "; not measured: " + Join(missingSubscores, ", ");
        std::string summary = "base score " + ScoreText(base, knownUncertainty, uncertainty) + " (" +
                              Join(shown, ", ") + "); the weakest part: " + weakestName;
        if (!disturbedParts.empty()) {
            const std::string busy = "rests on figures measured while the machine was busy: ";
            m_Base->note += "; " + busy + Join(disturbedParts, ", ");
            summary += "; " + busy + Join(disturbedParts, ", ");
        }
        m_Published.SetVerdict(0, summary);
    }

    void Fail(const std::string& reason)
    {
        m_Published.SetVerdict(0, "no score: " + reason);
    }

    void Save() { Ulmora::Kit::SaveLast(m_Published); }

private:
    // One subscore: its finding filled in, its result returned.
    static Result Evaluate(const Ulmora::IResultDatabase* database, const Subscore& subscore, Finding& finding)
    {
        Result result;
        double logSum = 0, variance = 0;
        std::vector<std::string> parts, missing, sources, withoutSpread;
        for (const Figure& figure : subscore.figures) {
            sources.push_back(figure.source);
            double value = 0;
            if (!ReadFigure(database, figure.source, &value)) {
                missing.push_back(figure.source);
                continue;
            }
            const double ratio = value / figure.reference;
            logSum += std::log(ratio);
            parts.push_back(std::string(figure.label) + " " + RatioText(ratio) + "x reference");
            const MeasuredFigures::Companions companions = MeasuredFigures::CompanionsOf(database, figure.source);
            // A relative spread r is, for small r, a spread of r in the
            // figure's logarithm.
            if (companions.hasSpread)
                variance += companions.spread * companions.spread;
            else
                withoutSpread.push_back(figure.source);
            if (companions.Disturbed())
                result.disturbed.push_back(std::string(figure.label) + " (" +
                                           MeasuredFigures::WholePercent(companions.interference) +
                                           " of its time went to other work)");
        }
        finding.source = Join(sources, ",");
        if (parts.empty()) {
            finding.status = "not measured";
            finding.note = "no figure measured";
            return result;
        }
        const double count = static_cast<double>(parts.size());
        result.measured = true;
        result.logMean = logSum / count;
        result.knownUncertainty = withoutSpread.empty();
        result.logUncertainty = std::sqrt(variance) / count;
        finding.status = "info";
        finding.measured = Whole(result.Score());
        result.measuredText = finding.measured;
        finding.uncertainty = result.knownUncertainty ? Whole(result.Score() * result.logUncertainty) : "";
        finding.note = Join(parts, ", ");
        if (!missing.empty())
            finding.note += "; not measured: " + Join(missing, ", ");
        if (!withoutSpread.empty())
            finding.note += "; no spread known for " + Join(withoutSpread, ", ");
        if (!result.disturbed.empty())
            finding.note += "; measured while the machine was busy: " + Join(result.disturbed, ", ");
        return result;
    }

    static void Clear(Finding& finding)
    {
        finding.status.clear();
        finding.measured.clear();
        finding.minimum = "0";
        finding.recommended = "0";
        finding.unit = "score";
        finding.toleranceRatio = "0";
        finding.note.clear();
        finding.uncertainty.clear();
    }

    // "score.processor" -> "processor".
    static std::string ShortName(const char* key) { return std::string(key).substr(6); }

    Ulmora::Kit::PublishedList m_Published;
    std::vector<Finding*> m_Findings;
    Finding* m_Base = nullptr;
};

Judge& TheJudge()
{
    static Judge judge;
    return judge;
}

class ScoreJudge : public Ulmora::IInterpreter {
public:
    ParameterList* GetParameterList() override { return TheJudge().List(); }

    // Always 0: a score is information, never a reason to end the pass.
    uint32_t Interpret(const Ulmora::IResultDatabase* database) override
    {
        try {
            TheJudge().Interpret(database);
        } catch (const Ulmora::Exception& error) {
            TheJudge().Fail(error.GetErrorMsg());
        } catch (const std::exception& error) {
            TheJudge().Fail(error.what());
        }
        return 0;
    }

    void SaveResults() override { TheJudge().Save(); }
};

} // namespace

ULMORA_JUDGE(ScoreJudge, "score", kScoreJudge, 1)
