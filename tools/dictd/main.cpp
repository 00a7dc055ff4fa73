// tolkar-dictd: the process around RunServer.
#include <sys/resource.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "dictd/catalog.h"
#include "dictd/dictd_options.h"
#include "dictd/server.h"
#include "forms/word_forms.h"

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
#ifdef TOLKAR_HAVE_RUSSIAN_LEMMATIZER
  // Made now, before the first client: a MATCH forms never waits for the load, and missing
  // data is one line here.
  tolkar::SetProgramLemmatizerFactory(tolkar::MakeRussianLemmatizer);
  tolkar::ProgramWordForms().Russian();
  if (!tolkar::ProgramWordForms().problem().empty()) {
    std::cerr << "tolkar-dictd: " << tolkar::ProgramWordForms().problem() << '\n';
  }
#endif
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
  tolkar::Catalog catalog;
  for (const tolkar::DatabaseSpec& spec : parsed.server.databases) {
    try {
      catalog.push_back(tolkar::LoadDatabase(spec));
      std::cerr << "tolkar-dictd: database " << spec.name << ": " << catalog.back()->cards().count()
                << " cards from " << spec.path << '\n';
    } catch (const std::bad_alloc&) {
      std::cerr << "tolkar-dictd: database " << spec.name << ": out of memory loading " << spec.path
                << '\n';
      return 1;
    } catch (const std::exception& e) {
      std::cerr << "tolkar-dictd: database " << spec.name << ": " << tolkar::LoaderMessage(e.what())
                << '\n';
      return 1;
    }
  }
  return tolkar::RunServer(parsed.server, std::move(catalog));
}
