// Requests per second for 1000 HTTPS GETs of a 1000-byte body from one local
// nginx:
//   (a) one HttpRequest reused for every request,
//   (b) a new HttpRequest per request (the service's way),
//   (c) one curl command fetching the same URLs over one connection.
// The three run in interleaved rounds (min and median of each). nginx logs
// the connection of every request, which gives the number of TLS handshakes
// each way needed. The last line is `RATIO requests-1000 curl <value>`: curl's
// median time over the service's way's.
//
// Usage: http_requests_bench [rounds]   (default 7; needs nginx and curl)
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_summary.h"
#include "http/http_request.h"
#include "testing/test_server.h"

// Passed to posix_spawnp, so nginx and curl inherit this process's environment.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// The two request loops, curl's URL range and the check against nginx's log all use this number,
// so the three ways do equal work.
constexpr int kRequests = 1000;
// Must equal the size of the body nginx returns: the config writes 999 'x' and one newline, and
// ways (a) and (b) reject an answer of any other size.
constexpr std::size_t kBodyBytes = 1000;

// Tells whether something accepts TCP connections on the loopback port. It connects and closes at
// once, with no TLS and no request.
bool canConnect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok =
      connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Starts argv without a shell; stdout and stderr go to `output`.
pid_t spawn(const std::vector<std::string> &args, const std::string &output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they were added: descriptor 1 must be open on the file before it
  // is copied to 2.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char *> argv;
  // The pointers refer to the strings inside `args`, which therefore must stay alive and unchanged
  // until the spawn call returns.
  for (const std::string &arg : args)
    argv.push_back(const_cast<char *>(arg.c_str()));
  // posix_spawnp finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp looks the program up in PATH and returns an error number rather than setting
  // errno. Failure becomes -1 for the caller, who otherwise has to wait for the child.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A private nginx for the time of the benchmark. The constructor writes a config, starts the
// process and waits for its port; the destructor stops it and deletes its folder. In between,
// take() reads the access log piece by piece, so each timed run can be matched with the requests
// and connections it caused.
class Nginx {
public:
  Nginx(const std::string &certificates, int port) : port_(port) {
    // The process id in the name keeps two benchmarks running at once out of each other's folder.
    folder_ = (std::filesystem::temp_directory_path() /
               ("fotoloom-bench-nginx-" + std::to_string(getpid())))
                  .string();
    std::filesystem::create_directories(folder_ + "/tmp");
    std::ofstream config(folder_ + "/nginx.conf");
    // With no daemon and no master process, the spawned child is itself the server, so pid_ is the
    // process to signal and wait for. The log holds one line per request: the connection's number,
    // then "r" if its TLS session was resumed. The high keepalive limits keep nginx from closing a
    // busy connection and so adding handshakes of its own.
    config << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
           << "error_log " << folder_ << "/error.log;\n"
           << "pid " << folder_ << "/nginx.pid;\n"
           << "events { worker_connections 256; }\n"
           << "http {\n"
           << "  log_format counted \"$connection $ssl_session_reused\";\n"
           << "  access_log " << folder_ << "/access.log counted;\n"
           << "  client_body_temp_path " << folder_ << "/tmp;\n"
           << "  proxy_temp_path " << folder_ << "/tmp;\n"
           << "  fastcgi_temp_path " << folder_ << "/tmp;\n"
           << "  uwsgi_temp_path " << folder_ << "/tmp;\n"
           << "  scgi_temp_path " << folder_ << "/tmp;\n"
           << "  keepalive_requests 1000000;\n  keepalive_timeout 300s;\n"
           << "  server {\n"
           << "    listen 127.0.0.1:" << port << " ssl;\n"
           << "    server_name localhost;\n"
           << "    ssl_certificate " << certificates << "/server.pem;\n"
           << "    ssl_certificate_key " << certificates << "/server.key;\n"
           << "    location / { return 200 \""
           << std::string(kBodyBytes - 1, 'x') << "\\n\"; }\n"
           << "  }\n}\n";
    // Flushes the text to disk before nginx starts and reads it.
    config.close();
    pid_ = spawn({"nginx", "-p", folder_, "-c", folder_ + "/nginx.conf"},
                 folder_ + "/nginx.out");
    // Waits at most about 5 seconds (500 tries, 10 ms apart) and stops early once the port
    // answers; a failed spawn does not wait at all.
    for (int i = 0; i < 500 && pid_ > 0 && !canConnect(port); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Nginx() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Reaps the child and makes sure it has ended before its folder is removed.
      waitpid(pid_, nullptr, 0);
    }
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  bool running() const { return pid_ > 0 && canConnect(port_); }

  // Requests logged since the last call, and the connections among them
  // that no earlier request used: each one a TLS handshake.
  struct Counts {
    long requests = 0;
    long connections = 0;
    // Counted only at a connection's first request, so it is never more than `connections`.
    long resumed = 0;
  };
  // nginx writes a request's line after the last byte has gone out, so the
  // last lines may land a moment after the client has its answer: waits up
  // to two seconds for `expected` of them.
  Counts take(long expected = 0) {
    Counts counts;
    // The counts add up over the tries. With the default of 0 expected, one read is enough, which
    // makes take() a way to discard what was logged so far. On a timeout the smaller count is
    // returned and the caller must check it.
    for (int tries = 0; tries < 200; ++tries) {
      readNewLines(counts);
      if (counts.requests >= expected)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return counts;
  }

private:
  // Adds the log lines from offset_ onwards to `counts` and moves offset_ to the end of the file.
  void readNewLines(Counts &counts) {
    std::ifstream log(folder_ + "/access.log");
    log.seekg(offset_);
    std::string line;
    while (std::getline(log, line)) {
      std::istringstream fields(line);
      long connection = 0;
      std::string reused;
      fields >> connection >> reused;
      ++counts.requests;
      // True only the first time a connection number turns up in any call. Three new lines "7 ."
      // give 3 requests, 1 connection and 0 resumed; further lines of connection 7 in a later call
      // add requests only.
      if (seen_.insert(connection).second) {
        ++counts.connections;
        counts.resumed += reused == "r" ? 1 : 0;
      }
    }
    // The loop ends with the stream in a failed state, in which seekg and tellg would fail too.
    log.clear();
    log.seekg(0, std::ios::end);
    offset_ = log.tellg();
  }

  int port_;
  pid_t pid_ = -1;
  std::string folder_;
  std::streamoff offset_ = 0;
  // Kept across calls, so a connection carried over from an earlier round is not counted as a new
  // handshake.
  std::set<long> seen_;
};

std::string urlFor(int port, int i) {
  return "https://localhost:" + std::to_string(port) + "/small?" +
         std::to_string(i);
}

// Wall time of one run, or -1 when it fails; a steady clock never gives a negative time, so the
// two cannot be confused.
double seconds(const std::function<bool()> &run) {
  const auto start = Clock::now();
  if (!run())
    return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
  // atoi gives 0 for text that is not a number, which then ends in the usage message.
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: http_requests_bench [rounds]\n");
    return 2;
  }
  const std::string &certificates = fotoloom::testing::testCertificateFolder();
  const int port = fotoloom::testing::unusedLoopbackPort();
  // From here on main leaves by return and not by exit, so that the destructor stops nginx on the
  // error paths too.
  Nginx nginx(certificates, port);
  if (!nginx.running()) {
    std::fprintf(stderr, "nginx did not start\n");
    return 1;
  }

  // curl itself expands the [1-1000] range; spawn uses no shell, so the brackets reach it
  // unchanged.
  const std::string urls = "https://localhost:" + std::to_string(port) +
                           "/small?[1-" + std::to_string(kRequests) + "]";
  struct Way {
    const char *name;
    std::function<bool()> run;
    std::vector<double> samples;
    Nginx::Counts counts;
  };
  // The order matters: the ratios below pick (a), (b) and curl as indexes 0, 1 and 2. The lambdas
  // capture main's locals by reference and run only while main does.
  std::vector<Way> ways = {
      {"(a) one HttpRequest reused",
       [&] {
         // Outside the loop, so whatever the object keeps between requests can be reused.
         fotoloom::HttpRequest request;
         for (int i = 0; i < kRequests; ++i)
           if (!request.open("GET", urlFor(port, i)) || !request.send() ||
               request.responseBytes().size() != kBodyBytes)
             return false;
         return true;
       },
       {},
       {}},
      {"(b) new HttpRequest each",
       [&] {
         for (int i = 0; i < kRequests; ++i) {
           // Inside the loop, so creating and destroying the object is part of the measured time.
           fotoloom::HttpRequest request;
           if (!request.open("GET", urlFor(port, i)) || !request.send() ||
               request.responseBytes().size() != kBodyBytes)
             return false;
         }
         return true;
       },
       {},
       {}},
      {"(c) curl, one command",
       [&] {
         // The time includes starting the curl process and waiting for it to exit.
         const pid_t pid =
             spawn({"curl", "-s", "--cacert", certificates + "/ca.pem", urls},
                   "/dev/null");
         int status = 0;
         return pid > 0 && waitpid(pid, &status, 0) == pid &&
                WIFEXITED(status) && WEXITSTATUS(status) == 0;
       },
       {},
       {}},
  };
  // Drops anything logged before the first round, so that it is not charged to way (a).
  nginx.take();
  for (int round = 0; round < rounds; ++round)
    for (Way &way : ways) {
      const double time = seconds(way.run);
      if (time < 0) {
        std::fprintf(stderr, "%s failed\n", way.name);
        return 1;
      }
      way.samples.push_back(time);
      // Taken after the clock has stopped, so waiting for the log costs no measured time. It also
      // empties the log for the next way and overwrites the counts, which is why the table shows
      // those of the last round.
      way.counts = nginx.take(kRequests);
      if (way.counts.requests != kRequests) {
        std::fprintf(stderr, "%s: nginx logged %ld requests, not %d\n",
                     way.name, way.counts.requests, kRequests);
        return 1;
      }
    }

  std::printf("%d HTTPS GETs of %zu bytes to nginx on 127.0.0.1:%d, %d "
              "interleaved rounds\n",
              kRequests, kBodyBytes, port, rounds);
  std::printf("%-28s %8s %8s %11s  (last round)\n", "", "min s", "median s",
              "requests/s");
  std::vector<fotoloom::bench::Summary> summaries;
  for (const Way &way : ways) {
    const fotoloom::bench::Summary s = fotoloom::bench::summarize(way.samples);
    summaries.push_back(s);
    std::printf("%-28s %8.3f %8.3f %11.0f  %ld TLS handshakes (%ld resumed)\n",
                way.name, s.min, s.median, kRequests / s.median,
                way.counts.connections, way.counts.resumed);
  }
  std::printf("(a): curl's median over (a)'s: %.3f\n",
              summaries[2].median / summaries[0].median);
  // Peer time over our time: medians of 0.5 s for curl and 0.4 s for (b) would print 1.250.
  fotoloom::bench::printRatio("requests-1000", "curl",
                              summaries[2].median / summaries[1].median);
  return 0;
}
