#pragma once
// The other tablet product's import run as one value-returning step: the ERP attachment
// reopened (so that what its PC program staged is seen), each kind counted, the four imports
// in their fixed order (clients, agenda notes, sales notes, collections) where anything is
// staged, and each kind counted again. The iGes screen's manual import calls importIges; the
// automatic cycle after each poll (window and headless service) calls it after running the
// PC program. The scheduling of the cycle lives with the request service.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "iges/Staging.h"
#include "iges/Sync.h"
#include "operations/Server.h"

namespace v5::operations {

// The four kinds in the order they are imported, with the step text shown before each.
struct IgesImportStep {
    iges::Kind kind;
    const char* stepText;    // the label's text while the kind is imported ("" for clients)
    const char* screenText;  // the manual screen's text for it (clients announced too)
};
const std::vector<IgesImportStep>& igesImportSteps();

struct IgesKindResult {
    iges::Kind kind;
    long long before = 0;         // staged rows counted before the import
    long long after = 0;          // staged rows still there after it (failed ones, and any staged meanwhile)
    long long errorsAfter = 0;    // of them, marked in error
    bool ran = false;             // the import ran (something was staged)
    long long imported() const {  // rows before minus rows after, never below 0
        return after >= before ? 0 : before - after;
    }
};

struct IgesImportReport {
    std::vector<IgesKindResult> kinds;  // in igesImportSteps() order
    std::string failure;                // an error that escaped an import and ended the run ("" none)
    std::chrono::seconds elapsed{0};
    bool ranAny() const;
};

struct IgesImportOptions {
    int tablet = -1;                                 // one tablet, or all (-1)
    std::function<void(const std::string&)> onStep;  // the step text (LabelInfo2 / the info label)
    bool screenTexts = false;                        // onStep gets the screen's texts, not the cycle's
    bool logFailure = true;                          // false: the caller logs it (the cycle, once per change)
};

// The import half. Never throws: an error that escapes an import is logged and returned
// in `failure`, and the counts after are still taken where the ERP answers.
IgesImportReport importIges(Server& server, const IgesImportOptions& options = {});

// The elapsed-time text: "Duración: HHhoras MMmin. SS seg."
std::string igesDurationText(std::chrono::seconds elapsed);

}  // namespace v5::operations
