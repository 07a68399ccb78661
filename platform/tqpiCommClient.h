// The host's job-results directory lookup: where a machine keeps the files
// of its jobs. TQ_JOB_RESULTS_DIR names it; otherwise a folder per machine
// under the system's temporary directory.
#pragma once

#include <string>

class TQPI_CommClient {
public:
    // Empty when there is no machine name.
    static std::string getJobResultsDirectory(const std::string& machineName);
};
