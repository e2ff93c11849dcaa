#pragma once
// check --report: the walk as text a user can paste into an issue, with nothing that identifies
// them or opens their installation.
#include <string>
#include <vector>

#include "setup/health_check.h"

namespace aruv {

struct ReportContext {
  std::string version;
  std::string system;             // "Linux", "Windows"
  std::vector<std::string> homes; // the home folder as the report may spell it (each replaced by "~")
  std::string user_name;          // replaced by "<user>" where it stands as a word
  std::vector<std::string> secrets;  // the installation token, ARUV_BROWSER_TOKEN: replaced by "[redacted]"
};

std::string report_text(const CheckReport& report, const ReportContext& context);

}  // namespace aruv
