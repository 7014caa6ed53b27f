// The node of a scan-and-toss benchmark: COUNT received files with their TICs from 2:5020/1 for
// area BENCH, whose ten downlinks 2:5020/100..109 take flow files.
//   easy:  files named in upper case as their TICs spell them, no file list, no Crc lines, the
//          outbound inside the program directory.
//   linux: what a Linux node behind binkd sees: the sender's lower-case spelling kept on disk
//          while the TIC reader upper-cases File, files of 1 to 4 KB with a Crc line, the area
//          keeps FILES.BBS, and the Bink outbound lies outside the program directory.
// The log is on in both. usage: toss_job easy|linux NODE_DIR OUTBOUND_DIR COUNT
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t value = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    value ^= byte;
    for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ (0xEDB88320u & (0u - (value & 1u)));
  }
  return ~value;
}

void write(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
      std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

void makeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[1], "easy") != 0 && std::strcmp(argv[1], "linux") != 0)) {
    std::fprintf(stderr, "usage: toss_job easy|linux NODE_DIR OUTBOUND_DIR COUNT\n");
    return 2;
  }
  const bool linuxJob = std::strcmp(argv[1], "linux") == 0;
  const std::string node = argv[2], out = argv[3];
  const int count = std::atoi(argv[4]);
  makeDir(node);
  makeDir(node + "/inbound");
  makeDir(node + "/files");
  makeDir(node + "/files/bench");
  makeDir(out);

  std::string ctl = "ADDRESS 2:5020/999\r\nLogName qrax.log\r\nINBOUND " + node +
                    "/inbound\r\nBinkOutBOUND " + out + "\r\n";
  if (linuxJob) ctl += "FileList FILES.BBS\r\nFileListFormat ~12N ~08S ~D\r\n";
  ctl += "Node 2:5020/1 PW A\r\n";
  std::string downlinks;
  for (int d = 0; d < 10; ++d) {
    ctl += "Node 2:5020/" + std::to_string(100 + d) + " PW" + std::to_string(d) + " A +I -D\r\n";
    downlinks += " " + std::to_string(100 + d);
  }
  write(node + "/Q-RAX.CTL", ctl);
  write(node + "/Q-RAX.TBL", "Path " + node +
                                 "/files/bench/\r\n Area BENCH\r\n Uplinks 1\r\n Downlinks" +
                                 downlinks + (linuxJob ? "\r\n" : "\r\n Flags -C\r\n"));

  char name[32], tic[32];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(name, sizeof name, linuxJob ? "f%07d.zip" : "F%07d.ZIP", i);
    std::snprintf(tic, sizeof tic, "t%07d.tic", i);
    std::string content = "file " + std::to_string(i) + "\n";
    if (linuxJob) {
      const std::size_t size = 1024 + (static_cast<std::size_t>(i) * 7919u) % 3072u;
      while (content.size() < size) content += "the same bytes over and over for a small archive\n";
      content.resize(size);
    }
    write(node + "/inbound/" + name, content);
    std::string text = std::string("Area BENCH\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nFile ") +
                       name + "\r\nDesc File number " + std::to_string(i) + "\r\n";
    if (linuxJob) {
      char crc[16];
      std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(crc32(content)));
      text += std::string("Crc ") + crc + "\r\n";
    }
    text += "Pw PW\r\nPath 2:5020/1 1 x\r\nSeenby 2:5020/1\r\n";
    write(node + "/inbound/" + tic, text);
  }
  return 0;
}
