// The main window on the offscreen platform, on the real dictionary (TOLKAR_REAL_DIC, by default
// build/dictionary/dic.dat in the repository; a generated one of 50,000 cards when it is
// missing):
//   BM_ProcessStartUp     a process started as the program starts (the load begun on a thread
//                         before the application object) that makes Form1 (dic.dat loaded
//                         from its load snapshot, FormCreate run) and shows and paints it,
//                         beside
//   BM_ProcessStartUp_Baseline   a Qt hello world: a process that shows and paints a 690 x 342
//                         label saying "Hello, world";
//   BM_ProcessStartUpBesideTwoCards   the same start, beside
//   BM_ProcessStartUpTwoCards   the same start on a dictionary of two cards: what the real
//                         dictionary costs the start;
//   BM_ProcessStartUpLoadInFormCreate   the same with the load run by FormCreate itself;
//   BM_ProcessStartUpColdSnapshot   the same start of Form1 with no snapshot: dic.dat inflated,
//                         and the snapshot written after the paint (the process cannot end
//                         before that write's fsync has);
//   BM_ProcessStartUpNoCache   the same with TOLKAR_NO_CACHE=1: inflated, nothing written;
//   BM_ProcessLoad        a process that only loads dic.dat (from its snapshot), beside one that
//                         ends at once;
//   BM_ProcessLoadFoldingLeftToCaller   the same load without the folded copy, which the window
//                         makes after its first paint, beside BM_ProcessLoad;
//   BM_StartUp            the same two inside this process, where the application object and
//   BM_StartUp_Baseline   the platform are up already;
//   BM_LoadForStartUp     the load alone, for the start-up's goal (empty + 1.2 x load);
//   BM_EnterFor999        Enter released in the query box with "for" in mode "в переводе", to
//                         the last of the 999 cards laid out in the view, beside the render of
//                         999 cards of the presentation benchmarks (BM_Render999).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "dictionary/load_dictionary.h"
#include "dictionary/snapshot.h"
#include "support/gen_dictionary.h"
#include "support/make_dic.h"
#include "ui/form1.h"

namespace tolkar {
namespace {

// A folder holding dic.dat, made the working directory for the whole run: the window reads
// dic.dat from there.
class DictionaryFolder {
 public:
  DictionaryFolder() {
    std::ifstream real(RealDicPath(), std::ios::binary);
    std::string bytes;
    if (real) {
      bytes.assign(std::istreambuf_iterator<char>(real), {});
      source_ = "real";
    } else {
      bytes = GenerateDicDat(50'000);
      source_ = "generated";
    }
    QFile file(dir_.filePath(QStringLiteral("dic.dat")));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size())) {
      std::abort();
    }
    file.close();
    // A dictionary of two cards in a folder of its own, for the start that loads next to nothing.
    const std::string two = MakeDic({"cat  кошка", "dog  собака"});
    QDir(dir_.path()).mkdir(QStringLiteral("two"));
    QFile two_cards(dir_.filePath(QStringLiteral("two/dic.dat")));
    if (!two_cards.open(QIODevice::WriteOnly) ||
        two_cards.write(two.data(), static_cast<qint64>(two.size())) !=
            static_cast<qint64>(two.size())) {
      std::abort();
    }
    two_cards.close();
    QDir::setCurrent(dir_.path());
    // The load snapshots of the run live here, never in the user's cache; children inherit it.
    qputenv("XDG_CACHE_HOME", dir_.filePath(QStringLiteral("cache")).toLocal8Bit());
    qunsetenv("TOLKAR_NO_CACHE");
  }
  // Writes the snapshot of dic.dat when there is none, as the first start of the window does;
  // and the one of the two cards' dic.dat.
  void WarmSnapshot() const {
    for (const std::string& path : {std::string(kDictionaryFileName), TwoCards()}) {
      DictionaryCache cache(CacheOptions::FromEnvironment());
      if (!cache.SaveSnapshot(cache.Load(path))) std::abort();
    }
  }
  // The folder of the dictionary of two cards, and its dic.dat.
  std::string TwoCardsFolder() const { return dir_.filePath(QStringLiteral("two")).toStdString(); }
  std::string TwoCards() const { return TwoCardsFolder() + "/" + kDictionaryFileName; }
  // Removes the snapshots, so the next start inflates.
  void ColdSnapshot() const { QDir(dir_.filePath(QStringLiteral("cache"))).removeRecursively(); }
  const char* source() const { return source_; }

 private:
  QTemporaryDir dir_;
  const char* source_ = "";
};

const DictionaryFolder& Folder() {
  static const DictionaryFolder folder;
  return folder;
}

// Shows `widget` and returns once its window is exposed and painted.
void ShowAndPaint(QWidget& widget) {
  widget.show();
  while (widget.windowHandle() == nullptr || !widget.windowHandle()->isExposed()) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  widget.repaint();
}

// The child modes of this program: "--startup-child=form" or "=empty" make the application
// object, show and paint the window, and end the process at once ("form" starts the load before
// the application object, as the program does; "form-loads" leaves it to FormCreate); "=load"
// only loads dic.dat (and fails without a snapshot), "=load-unfolded" the same leaving the folded
// copy to the caller, "=none" ends at once.
constexpr char kChildFlag[] = "--startup-child=";

[[noreturn]] void RunStartUpChild(int argc, char** argv, const char* mode) {
  if (std::strcmp(mode, "load") == 0 || std::strcmp(mode, "load-unfolded") == 0) {
    DictionaryCache cache(CacheOptions::FromEnvironment());
    const Folding folding =
        std::strcmp(mode, "load") == 0 ? Folding::kWithTheLoad : Folding::kLeftToCaller;
    benchmark::DoNotOptimize(cache.Load(kDictionaryFileName, folding));
    _exit(cache.source() == LoadSource::kSnapshot ? 0 : 1);
  }
  if (std::strcmp(mode, "none") == 0) _exit(0);
  // The start of "form" in the folder of the dictionary of two cards.
  if (std::strcmp(mode, "form-two-cards") == 0) {
    const char* folder = std::getenv("TOLKAR_BENCH_TWO_CARDS");
    if (folder == nullptr || !QDir::setCurrent(QString::fromLocal8Bit(folder))) _exit(1);
    mode = "form";
  }
  // As the program starts: the load begins before the application object is made.
  const bool form = std::strcmp(mode, "form") == 0;
  std::unique_ptr<PendingLoad> load = form ? TForm1::StartLoad() : nullptr;
  QApplication app(argc, argv);
  // The process ends as soon as the window is painted: closing the window and the end of the
  // process are not part of its start (Form1's teardown, unmapping the snapshot among it, would
  // be timed on one side of the ratio only).
  if (form || std::strcmp(mode, "form-loads") == 0) {
    TForm1 window(TForm1::kTimerIntervalMs, nullptr, kInstalledMakeDictionary, std::move(load));
    ShowAndPaint(window);
    _exit(0);
  }
  QLabel window(QStringLiteral("Hello, world"));
  window.resize(690, 342);
  ShowAndPaint(window);
  _exit(0);
}

// Starts a child in `mode` per round and waits for it; `before` runs untimed before each.
void ProcessStartUp(benchmark::State& state, const char* mode, void (*before)() = nullptr) {
  Folder();  // the child inherits the working directory holding dic.dat
  const std::string flag = std::string(kChildFlag) + mode;
  char* child_argv[] = {const_cast<char*>("tolkar_ui_bench"), const_cast<char*>(flag.c_str()),
                        nullptr};
  for (auto _ : state) {
    if (before != nullptr) {
      state.PauseTiming();
      before();
      state.ResumeTiming();
    }
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, child_argv, environ) != 0) {
      state.SkipWithError("cannot start a process");
      return;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the child failed");
      return;
    }
  }
}

void BM_ProcessStartUp(benchmark::State& state) {
  state.SetLabel(std::string(Folder().source()) + "; baseline=BM_ProcessStartUp_Baseline");
  Folder().WarmSnapshot();
  ProcessStartUp(state, "form");
}
BENCHMARK(BM_ProcessStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same start beside the one on a dictionary of two cards: the real dictionary's cost.
void BM_ProcessStartUpBesideTwoCards(benchmark::State& state) {
  state.SetLabel(std::string(Folder().source()) + "; baseline=BM_ProcessStartUpTwoCards");
  Folder().WarmSnapshot();
  ProcessStartUp(state, "form");
}
BENCHMARK(BM_ProcessStartUpBesideTwoCards)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProcessStartUpTwoCards(benchmark::State& state) {
  Folder().WarmSnapshot();
  qputenv("TOLKAR_BENCH_TWO_CARDS", QByteArray::fromStdString(Folder().TwoCardsFolder()));
  ProcessStartUp(state, "form-two-cards");
}
BENCHMARK(BM_ProcessStartUpTwoCards)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same start with the load in FormCreate, none started ahead (as the tests make the window):
// what starting it before the application object saves.
void BM_ProcessStartUpLoadInFormCreate(benchmark::State& state) {
  state.SetLabel(std::string(Folder().source()) + "; baseline=BM_ProcessStartUp_Baseline");
  Folder().WarmSnapshot();
  ProcessStartUp(state, "form-loads");
}
BENCHMARK(BM_ProcessStartUpLoadInFormCreate)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every start without a snapshot (the first start after a new dic.dat).
void BM_ProcessStartUpColdSnapshot(benchmark::State& state) {
  state.SetLabel(std::string(Folder().source()) + "; baseline=BM_ProcessStartUp_Baseline");
  ProcessStartUp(state, "form", [] { Folder().ColdSnapshot(); });
}
BENCHMARK(BM_ProcessStartUpColdSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProcessStartUpNoCache(benchmark::State& state) {
  state.SetLabel(std::string(Folder().source()) + "; baseline=BM_ProcessStartUp_Baseline");
  qputenv("TOLKAR_NO_CACHE", "1");
  ProcessStartUp(state, "form");
  qunsetenv("TOLKAR_NO_CACHE");
}
BENCHMARK(BM_ProcessStartUpNoCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProcessStartUp_Baseline(benchmark::State& state) { ProcessStartUp(state, "empty"); }
BENCHMARK(BM_ProcessStartUp_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// The load in a fresh process, where every page of the inflated text is new to it, beside a
// process that does nothing: the difference is the load the process start-up pays.
void BM_ProcessLoad(benchmark::State& state) {
  state.SetLabel(Folder().source());
  Folder().WarmSnapshot();
  ProcessStartUp(state, "load");
}
BENCHMARK(BM_ProcessLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same load leaving the folded copy to its caller, as the window's start does (it folds
// after the first paint).
void BM_ProcessLoadFoldingLeftToCaller(benchmark::State& state) {
  state.SetLabel(std::string(Folder().source()) + "; baseline=BM_ProcessLoad");
  Folder().WarmSnapshot();
  ProcessStartUp(state, "load-unfolded");
}
BENCHMARK(BM_ProcessLoadFoldingLeftToCaller)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProcessLoad_Baseline(benchmark::State& state) { ProcessStartUp(state, "none"); }
BENCHMARK(BM_ProcessLoad_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartUp(benchmark::State& state) {
  state.SetLabel(Folder().source());
  for (auto _ : state) {
    TForm1 form;
    ShowAndPaint(form);
    state.PauseTiming();  // closing the window is not part of the start
    form.hide();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond);

void BM_StartUp_Baseline(benchmark::State& state) {
  Folder();
  for (auto _ : state) {
    QWidget widget;
    widget.resize(690, 342);
    ShowAndPaint(widget);
    state.PauseTiming();
    widget.hide();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartUp_Baseline)->Unit(benchmark::kMillisecond);

void BM_LoadForStartUp(benchmark::State& state) {
  state.SetLabel(Folder().source());
  for (auto _ : state) benchmark::DoNotOptimize(LoadDictionaryFile(kDictionaryFileName));
}
BENCHMARK(BM_LoadForStartUp)->Unit(benchmark::kMillisecond);

void BM_EnterFor999(benchmark::State& state) {
  Folder();
  TForm1 form;
  ShowAndPaint(form);
  const Form1Controls& c = form.Controls();
  c.RadioButton3->setChecked(true);
  c.ComboBox1->SetTextFromProgram("for");
  c.ComboBox1->setFocus();
  for (auto _ : state) {
    // Enter as the platform delivers it: to the window, then the focused query box.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(form.windowHandle(), &release);
    QApplication::processEvents();
    benchmark::DoNotOptimize(c.RichEdit1->document()->size());
  }
  // 999 cards, each after an empty line, and the no-exact line first.
  const int blocks = c.RichEdit1->document()->blockCount();
  state.SetLabel(std::string(Folder().source()) + ", " + std::to_string(blocks) +
                 " lines; baseline=BM_Render999");
}
BENCHMARK(BM_EnterFor999)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolkar

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 2 &&
      std::strncmp(argv[1], tolkar::kChildFlag, std::strlen(tolkar::kChildFlag)) == 0) {
    tolkar::RunStartUpChild(argc, argv, argv[1] + std::strlen(tolkar::kChildFlag));
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
