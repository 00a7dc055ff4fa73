// tolkar-dictd: the process around RunServer.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string_view>
#include <vector>

#include "common/make_dictionary_program.h"
#include "dictd/catalog.h"
#include "dictd/dictd_options.h"
#include "dictd/server.h"
#include "wordforms/word_forms.h"

namespace {

// Every connection holds a descriptor: take all the hard limit allows.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const tolkar::DictdArguments parsed = tolkar::ParseDictdArguments(args);
  if (!parsed.error.empty()) {
    std::cerr << "tolkar-dictd: " << parsed.error << "\nTry 'tolkar-dictd --help' for more.\n";
    return 2;
  }
  if (parsed.help) {
    std::cout << tolkar::DictdUsage();
    return 0;
  }
  if (parsed.version) {
    std::cout << "tolkar-dictd " TOLKAR_VERSION "\n";
    return 0;
  }
  // A client that goes away mid-answer must not end the server.
  std::signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();
  // Answers of more than this come from mmap and go back to the system when freed. (glibc would
  // otherwise raise the limit to the largest block freed, and keep a burst of long answers.)
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  tolkar::LogSettings log_settings = parsed.server.log;
  if (tolkar::IsJournalStream(STDERR_FILENO)) log_settings.timestamps = false;
  tolkar::LogWriter log(log_settings, STDERR_FILENO);
  const tolkar::LoadHint hint{tolkar::MakeDictionaryProgramHere(), parsed.looked_in};
  tolkar::LoadedCatalog loaded = tolkar::LoadCatalog(
      parsed.server.databases, {},
      [&log](const std::string& line) { log.Add(tolkar::LogLevel::kErrors, line); }, &hint);
  if (!loaded.complete) {
    log.Add(tolkar::LogLevel::kErrors, "not started: every database must load");
    return 1;
  }
  // The Russian lemmas are made now, before the first client: a MATCH forms never waits for
  // them, and missing data is one line here.
  tolkar::SetProgramLemmatizerFactory(tolkar::MakeRussianLemmatizer);
  tolkar::ProgramWordForms().Russian();
  if (const std::string problem = tolkar::ProgramWordForms().problem(); !problem.empty()) {
    log.Add(tolkar::LogLevel::kErrors, problem);
  }
  tolkar::ServerOptions server = parsed.server;
  server.make_program = hint.make_program;
  return tolkar::RunServer(server, std::move(loaded.catalog), log);
}
