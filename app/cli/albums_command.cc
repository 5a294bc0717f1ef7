// fotoloom-cli albums: the profile's album list as a table or as JSON.
#include <array>
#include <string>
#include <vector>

#include "app/cli/album_table.h"
#include "app/cli/cli_commands.h"
#include "app/cli/command_steps.h"
#include "job_api/app_state.h"
#include "platform/file_system.h"
#include "service/photo_folder.h"

namespace fotoloom::cli {
namespace {

// Escapes the quote, the backslash and the control bytes below 0x20. Bytes of multi-byte UTF-8
// characters pass through as they are, so Chinese names and emoji stay readable in the output.
std::string jsonString(std::string_view utf8Text) {
  std::string out = "\"";
  for (const char c : utf8Text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // bytes below.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\u%04x", byte);
      out += escaped.data();
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Leaves the object open: printJson adds "created" and the closing brace for an album, and the
// brace alone for the liked photos.
std::string albumJson(std::size_t number, const AlbumRow &row) {
  return "{\"number\":" + std::to_string(number) +
         ",\"name\":" + jsonString(utf8(row.name)) +
         ",\"photos\":" + std::to_string(row.photos);
}

void printJson(const AnalysisOutcome &outcome, const Streams &streams) {
  std::string out =
      "{\"owner\":{\"uid\":" + jsonString(utf8(outcome.ownerUid)) +
      ",\"nick\":" + jsonString(utf8(outcome.ownerNickW)) + "},\"albums\":[";
  for (std::size_t i = 0; i < outcome.albums.size(); ++i) {
    const AlbumRow &album = outcome.albums[i];
    out += (i > 0 ? "," : "") + albumJson(i + 1, album) +
           ",\"created\":" + jsonString(utf8(album.created)) + "}";
  }
  // The number after the last album's, as in the table: with 3 albums the liked photos are number
  // 4. Of the two braces that follow, the first closes "liked" and the second the whole document.
  out += "],\"liked\":" + albumJson(outcome.albums.size() + 1, outcome.liked) +
         "}}";
  std::fprintf(streams.out, "%s\n", out.c_str());
}

// The titles go in as the first row, so they count towards the column widths like any other cell.
void printTable(const AnalysisOutcome &outcome, const Streams &streams) {
  std::vector<std::array<std::string, 4>> lines;
  lines.push_back(
      {say(streams, Text::columnNumber), say(streams, Text::columnAlbum),
       say(streams, Text::columnPhotos), say(streams, Text::columnCreated)});
  std::size_t number = 0;
  for (const AlbumRow &row : listedRows(outcome)) {
    lines.push_back({std::to_string(++number), utf8(row.name),
                     std::to_string(row.photos), utf8(row.created)});
  }
  for (const std::string &line : tableLines(lines))
    std::fprintf(streams.out, "%s\n", line.c_str());
}

} // namespace

int runAlbums(const Arguments &arguments, const Streams &streams,
              Pacer &pacer) {
  // Comes before the client is made, so a refused address ends the command without a request
  // through it.
  if (const auto refused = refuseForeignProfile(arguments.profile, streams))
    return *refused;
  ServiceClient client(pacer, kStallLimitMs);
  // Set up before the session and the analysis, which both use this client.
  echoRequests(client, streams);
  Session session(client, pacer, streams);
  if (const std::optional<int> refused = session.refusal())
    return *refused;
  const Analysed analysed =
      analyse(arguments.profile, session, photoFolder(), client, streams);
  // An exit code here means there is no list to print; it is handed on unchanged and stdout gets
  // nothing from either printer.
  if (analysed.exitCode)
    return *analysed.exitCode;
  if (arguments.json)
    printJson(analysed.outcome, streams);
  else
    printTable(analysed.outcome, streams);
  std::fflush(streams.out);
  return kAllSaved;
}

} // namespace fotoloom::cli
