// Running through 10,000 picture rows with the preview panel open: how long the window's event
// loop is kept from running while the focus moves a row every 2 ms, with pauses that let the panel
// build a preview of large photos. The rows are hard links to a few large JPEGs, so every row is
// its own path. One warm-up pass over the first rows is left out of the figures (the first
// preview loads the image plugins and fonts). A frame is one beat of a 5 ms timer; its stall is
// how much later it came than due. The longest stall, the 99th and 99.9th percentiles are given as
// wall time and as the window thread's own CPU time within the stall; with the time the thread
// waited for a core, that tells the panel's work from a machine too busy to run the window. With PELCROW_BENCH_TRACE=1 the slowest event
// deliveries are listed by receiver and event type. Not a test, a measurement.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/ScanEngine.h"
#include "ui/PreviewPanel.h"
#include "ui/ResultsPanel.h"

using namespace pelcrow;

namespace {

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double WallMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Times each outermost event delivery, to tell which receiver keeps the loop busy.
class TTracingApp final : public QApplication {
 public:
  using QApplication::QApplication;
  bool Tracing = false;
  struct TWorst {
    double Wall = 0, Cpu = 0, MostCpu = 0;
    long Count = 0;
    double Total = 0;
  };
  std::map<std::string, TWorst> Worst;

  bool notify(QObject* receiver, QEvent* event) override {
    // Paint events come nested in the window's update; they are timed on their own.
    if (!Tracing || (fDepth > 0 && event->type() != QEvent::Paint)) return QApplication::notify(receiver, event);
    // Named before the delivery: a receiver may be gone after it.
    const std::string key = std::string(fDepth > 0 ? "  paint " : "") + receiver->metaObject()->className() + "/" +
                            receiver->objectName().toStdString() + " event " + std::to_string(event->type());
    ++fDepth;
    const double w0 = WallMs(), c0 = ThreadCpuMs();
    const bool result = QApplication::notify(receiver, event);
    const double wall = WallMs() - w0, cpu = ThreadCpuMs() - c0;
    --fDepth;
    TWorst& e = Worst[key];
    ++e.Count;
    e.Total += cpu;
    e.MostCpu = std::max(e.MostCpu, cpu);
    if (wall > e.Wall) {
      e.Wall = wall;
      e.Cpu = cpu;
    }
    return result;
  }

 private:
  int fDepth = 0;
};

// How long this thread has waited for a core, in ms (the kernel's run-queue time).
double QueuedMs() {
  std::ifstream f("/proc/thread-self/schedstat");
  unsigned long long run = 0, wait = 0;
  f >> run >> wait;
  return static_cast<double>(wait) / 1e6;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

std::string LoadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareLocalTime();
  TTracingApp app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const bool trace = std::getenv("PELCROW_BENCH_TRACE") != nullptr;
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  QElapsedTimer t;
  t.start();
  std::vector<std::string> originals;
  for (int k = 0; k < 8; ++k) {
    QImage photo(3000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
      for (int x = 0; x < photo.width(); ++x) line[x] = qRgb((x * (k + 1)) & 255, (y * 3) & 255, (x ^ y) & 255);
    }
    originals.push_back(root + "/photo" + std::to_string(k) + ".jpg");
    photo.save(QString::fromStdString(originals.back()), "JPEG", 90);
  }
  TScanEngine engine(cmCRC32, {});
  for (int r = 0; r < rows; ++r) {
    const std::string name = "row" + std::to_string(r) + ".jpg";
    if (::link(originals[static_cast<std::size_t>(r) % originals.size()].c_str(), (root + "/" + name).c_str()) != 0) {
      std::perror("link");
      return 1;
    }
    auto* it = new TFileItem;
    it->Path = root + "/";
    it->Name = name;
    it->DupGroup = it->SortGroup = static_cast<std::uint32_t>(r / 2 + 1);
    it->Size = 1;
    it->Category = fcPictures;
    engine.AddItem(it);
  }
  std::printf("rows: %d picture files (3000 x 2000 JPEG) made in %lld ms\n", rows, static_cast<long long>(t.elapsed()));

  QWidget window;
  auto* h = new QHBoxLayout(&window);
  auto* results = new ui::TResultsPanel(&engine, &window);
  auto* preview = new ui::TPreviewPanel(&window);
  h->addWidget(results, 2);
  h->addWidget(preview, 1);
  results->Model()->ListChanged(engine.ItemCount());
  preview->Attach(results, &engine);
  window.resize(1400, 900);
  window.show();
  QApplication::processEvents();

  int previews = 0;
  QObject::connect(preview, &ui::TPreviewPanel::PreviewShown, [&] { ++previews; });
  QTableView* grid = results->Grid();

  // One pass: the focus runs from row `from` to `to`, a row every 2 ms, pausing 700 ms every 500
  // rows as a user stops on a row; each 5 ms beat records how late it came.
  struct TFrames {
    std::vector<double> Wall, Cpu;
    double WorstWall = 0, WorstCpu = 0, WorstQueued = 0;
    long Late = 0;
  };
  auto pass = [&](int from, int to) {
    TFrames f;
    double last = WallMs(), lastCpu = ThreadCpuMs(), lastQueued = QueuedMs();
    QTimer heart;
    heart.setObjectName(QStringLiteral("heartbeat"));
    heart.setTimerType(Qt::PreciseTimer);
    heart.setInterval(5);
    QObject::connect(&heart, &QTimer::timeout, [&] {
      const double now = WallMs(), cpu = ThreadCpuMs(), queued = QueuedMs();
      const double stall = std::max(0.0, now - last - 5), busy = std::max(0.0, cpu - lastCpu - 5);
      f.Wall.push_back(stall);
      f.Cpu.push_back(std::min(stall, busy));
      if (stall > f.WorstWall) {
        f.WorstWall = stall;
        f.WorstCpu = std::min(stall, cpu - lastCpu);
        f.WorstQueued = std::min(stall, queued - lastQueued);
      }
      if (stall > 50) ++f.Late;
      last = now;
      lastCpu = cpu;
      lastQueued = queued;
    });
    int row = from;
    QEventLoop loop;
    QTimer step;
    step.setObjectName(QStringLiteral("next row"));
    step.setTimerType(Qt::PreciseTimer);
    step.setInterval(2);
    QObject::connect(&step, &QTimer::timeout, [&] {
      if (row >= to) {
        step.stop();
        // Let the last preview arrive.
        QTimer::singleShot(1500, &loop, &QEventLoop::quit);
        return;
      }
      grid->setCurrentIndex(grid->model()->index(row, 1));
      ++row;
      if ((row - from) % 500 == 0) {
        step.stop();
        QTimer::singleShot(700, &step, qOverload<>(&QTimer::start));
      }
    });
    heart.start();
    step.start();
    loop.exec();
    return f;
  };

  const int warm = std::min(rows, 500);
  pass(0, warm);
  previews = 0;
  app.Tracing = trace;
  std::printf("load before: %s\n", LoadAverage().c_str());
  t.restart();
  const TFrames f = pass(0, rows);
  const long long total = t.elapsed();
  app.Tracing = false;
  std::printf("load after: %s\n", LoadAverage().c_str());
  std::printf("scrolled %d rows in %lld ms after a warm-up over %d rows, %d previews shown, %zu frames\n", rows, total,
              warm, previews, f.Wall.size());
  std::printf("stall per frame, wall ms: longest %.1f (window thread busy %.1f of it, waiting for a core %.1f), p99 %.1f, p99.9 %.1f, %ld over 50 ms\n",
              f.WorstWall, f.WorstCpu, f.WorstQueued, Percentile(f.Wall, 0.99), Percentile(f.Wall, 0.999), f.Late);
  std::printf("stall per frame, window thread CPU ms: longest %.1f, p99 %.1f, p99.9 %.1f\n",
              *std::max_element(f.Cpu.begin(), f.Cpu.end()), Percentile(f.Cpu, 0.99), Percentile(f.Cpu, 0.999));
  if (trace) {
    std::vector<std::pair<std::string, TTracingApp::TWorst>> list(app.Worst.begin(), app.Worst.end());
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second.Wall > b.second.Wall; });
    std::printf("slowest event deliveries (receiver/name event type: longest wall, its CPU, most CPU, count, total CPU):\n");
    for (std::size_t i = 0; i < std::min<std::size_t>(15, list.size()); ++i)
      std::printf("  %-56s %7.1f %7.1f %7.1f %7ld %9.1f\n", list[i].first.c_str(), list[i].second.Wall, list[i].second.Cpu,
                  list[i].second.MostCpu, list[i].second.Count, list[i].second.Total);
  }
  std::printf("preview scrolling: %s (longest stall %.0f ms, goal at most 100 ms)\n", f.WorstWall <= 100 ? "OK" : "TOO SLOW",
              f.WorstWall);
  return 0;
}
