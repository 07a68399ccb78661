/*
 * Builds a results path: the environment override as given, else <TMPDIR or
 * /tmp>/tqopenstack-jobresults/<machine>.
 */
#include "platform/tqpiCommClient.h"

#include <cstdlib>

#include "platform/fxString.h"

std::string TQPI_CommClient::getJobResultsDirectory(const std::string& machineName) {
    if (machineName.empty()) return std::string();
    // The override is returned unchanged, without the machine name.
    if (const char* dir = std::getenv("TQ_JOB_RESULTS_DIR"); dir && *dir) return dir;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    return FXPath::Append(FXPath::Append(base, "tqopenstack-jobresults"), machineName);
}
