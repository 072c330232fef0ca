// A host program as a test engineer's application is written against the
// library: it loads it by name at run time (LoadLibrary and GetProcAddress on
// Windows, as LabVIEW and .NET do; dlopen and dlsym elsewhere), finds every
// function by its plain exported name, drives one board through a whole
// characterisation and prints every figure to the last bit. Two runs, the
// DLL under Wine and the shared library on Linux, each against a fresh
// emulated board of the same description, must print the same lines, the
// figures the same to 12 significant digits (the two C libraries' logarithms
// and powers may differ in the last bits).
//
//   host_characterisation LIBRARY BOARD_ADDRESS WORK_DIRECTORY
//
// WORK_DIRECTORY ends with its separator; the clock files go to its clk
// folder (which the library creates), the bathtub files to scans and the eye
// files to eyes, each named with the separator the directory was given in,
// except the eye folder, which always takes forward slashes.
#include <KXBert_API.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#if defined(_WIN32)
using Library = HMODULE;
Library openLibrary(const char* path) { return ::LoadLibraryA(path); }
void* findFunction(Library library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(library, name));
}
#else
using Library = void*;
Library openLibrary(const char* path) { return ::dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* findFunction(Library library, const char* name) { return ::dlsym(library, name); }
#endif

int failures = 0;

void fail(const std::string& what) {
  std::fprintf(stderr, "host_characterisation: %s\n", what.c_str());
  ++failures;
}

// The exports this program calls, each with the header's own type.
struct Exports {
  decltype(&APIGetAPIRev) getApiRev = nullptr;
  decltype(&APIConnect) connect = nullptr;
  decltype(&APIDisconnect) disconnect = nullptr;
  decltype(&APIConfigureApplication) configureApplication = nullptr;
  decltype(&APIReadBoardID) readBoardId = nullptr;
  decltype(&APIReadBoardSN) readBoardSn = nullptr;
  decltype(&APIReadFirmwareRevision) readFirmwareRevision = nullptr;
  decltype(&APITDALineRateConfigurationBert1B) lineRate1B = nullptr;
  decltype(&APISetPRBSPattern) setPattern = nullptr;
  decltype(&APIPRBSVerfication) patternVerification = nullptr;
  decltype(&APISetBERCounter) setBerCounter = nullptr;
  decltype(&APIDoInstantBER) instantBer = nullptr;
  decltype(&APIGetBathTub) getBathtub = nullptr;
  decltype(&APICalculateBathtubDualDirac) dualDirac = nullptr;
  decltype(&APIReadRJDJ) readRjDj = nullptr;
  decltype(&APICalculateJitter) totalJitter = nullptr;
  decltype(&APICalculateDeep_EyeWidth) eyeWidth = nullptr;
  decltype(&APIGetEye) getEye = nullptr;
  decltype(&APIGetEyeScale) getEyeScale = nullptr;
  decltype(&APIGetEyeMeasurements) eyeMeasurements = nullptr;
};

template <typename Function>
void bind(Library library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(findFunction(library, name));
  if (function == nullptr) fail(std::string("no export named ") + name);
}

bool bindAll(Library library, Exports& e) {
  bind(library, "APIGetAPIRev", e.getApiRev);
  bind(library, "APIConnect", e.connect);
  bind(library, "APIDisconnect", e.disconnect);
  bind(library, "APIConfigureApplication", e.configureApplication);
  bind(library, "APIReadBoardID", e.readBoardId);
  bind(library, "APIReadBoardSN", e.readBoardSn);
  bind(library, "APIReadFirmwareRevision", e.readFirmwareRevision);
  bind(library, "APITDALineRateConfigurationBert1B", e.lineRate1B);
  bind(library, "APISetPRBSPattern", e.setPattern);
  bind(library, "APIPRBSVerfication", e.patternVerification);
  bind(library, "APISetBERCounter", e.setBerCounter);
  bind(library, "APIDoInstantBER", e.instantBer);
  bind(library, "APIGetBathTub", e.getBathtub);
  bind(library, "APICalculateBathtubDualDirac", e.dualDirac);
  bind(library, "APIReadRJDJ", e.readRjDj);
  bind(library, "APICalculateJitter", e.totalJitter);
  bind(library, "APICalculateDeep_EyeWidth", e.eyeWidth);
  bind(library, "APIGetEye", e.getEye);
  bind(library, "APIGetEyeScale", e.getEyeScale);
  bind(library, "APIGetEyeMeasurements", e.eyeMeasurements);
  return failures == 0;
}

void print(const char* name, double value) { std::printf("%s: %.17g\n", name, value); }
void print(const char* name, std::uint64_t value) { std::printf("%s: %" PRIu64 "\n", name, value); }

// FNV-1a over the lines of a text file, read in text mode: the same lines
// give the same sum whatever line end the platform writes.
void printTextFile(const char* name, const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) {
    fail("cannot read " + file.string());
    return;
  }
  std::uint64_t hash = 0xcbf29ce484222325u;
  std::uint64_t lines = 0;
  std::string line;
  while (std::getline(in, line)) {
    for (const char c : line + "\n") hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    ++lines;
  }
  std::printf("%s: %" PRIu64 " lines, sum %016" PRIx64 "\n", name, lines, hash);
}

// The one file in the folder whose name starts with the prefix (the rest of
// its name is the time it was written).
void printResultFile(const char* name, const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  }
  if (found.size() != 1) {
    fail(std::to_string(found.size()) + " files " + prefix + "* in " + folder.string() + ", 1 expected");
    return;
  }
  printTextFile(name, found.front());
}

void printArray(const char* name, const std::vector<double>& values, std::size_t count) {
  std::printf("%s:", name);
  for (std::size_t i = 0; i < count && i < values.size(); ++i) std::printf(" %.17g", values[i]);
  std::printf("\n");
}

std::uint64_t sumOf(const std::vector<double>& values) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const double value : values) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g;", value);
    for (const char* c = text; *c != 0; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 0x100000001b3u;
  }
  return hash;
}

#if defined(_WIN32)
// The DLL's version resource names the revision APIGetAPIRev returns.
void checkVersionResource(Library library, double revision) {
  char path[MAX_PATH];
  if (::GetModuleFileNameA(library, path, MAX_PATH) == 0) return fail("no file name of the loaded library");
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(path, &ignored);
  std::vector<char> data(size);
  if (size == 0 || !::GetFileVersionInfoA(path, 0, size, data.data())) return fail("the DLL has no version resource");
  char* text = nullptr;
  UINT length = 0;
  if (!::VerQueryValueA(data.data(), "\\StringFileInfo\\040904B0\\FileVersion", reinterpret_cast<void**>(&text),
                        &length)) {
    return fail("the version resource has no FileVersion");
  }
  char expected[32];
  std::snprintf(expected, sizeof expected, "%g", revision);
  if (std::string(text) != expected) fail(std::string("file version ") + text + ", the library's revision is " + expected);
  if (!::VerQueryValueA(data.data(), "\\StringFileInfo\\040904B0\\ProductName", reinterpret_cast<void**>(&text),
                        &length) ||
      std::string(text) != "kxbert") {
    fail("the version resource's product name is not kxbert");
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: host_characterisation LIBRARY BOARD_ADDRESS WORK_DIRECTORY\n");
    return 2;
  }
  const std::string address = argv[2];
  const std::string work = argv[3];
  const char separator = work.back();
  const Library library = openLibrary(argv[1]);
  if (library == nullptr) {
    std::fprintf(stderr, "host_characterisation: cannot load %s\n", argv[1]);
    return 1;
  }
  Exports api;
  if (!bindAll(library, api)) return 1;

  const std::string clockFolder = work + "clk" + separator;
  const std::string scanFolder = work + "scans" + separator;
  std::string eyeFolder = work + "eyes/";
  for (char& c : eyeFolder) {
    if (c == '\\') c = '/';
  }
  std::filesystem::create_directories(work + "scans");
  std::filesystem::create_directories(work + "eyes");

  constexpr std::uint32_t instance = 3;
  constexpr std::uint32_t channel = 0;
  const double revision = api.getApiRev();
  print("revision", revision);
#if defined(_WIN32)
  checkVersionResource(library, revision);
#endif

  if (api.connect(instance, address.c_str()) != 1) {
    fail("no board answers at " + address);
    return 1;
  }
  print("board id", std::uint64_t{api.readBoardId(instance)});
  print("serial", std::uint64_t{api.readBoardSn(instance)});
  print("firmware", api.readFirmwareRevision(instance));
  print("configure application",
        std::uint64_t{api.configureApplication(instance, clockFolder.c_str(), scanFolder.c_str(), eyeFolder.c_str(), 1, 1)});

  // 10 Gb/s on the 9101: the library plans the clock and writes its file.
  double finBert = 48, foutBert = 0, finDso = 48, foutDso = 100;
  print("line rate", std::uint64_t{api.lineRate1B(instance, 10.0, 0, &finBert, &foutBert, &finDso, &foutDso)});
  print("PLL A in MHz", finBert);
  print("PLL A out MHz", foutBert);
  print("PLL B in MHz", finDso);
  print("PLL B out MHz", foutDso);
  printTextFile("clock file", clockFolder + "10.clk");

  print("pattern", std::uint64_t{api.setPattern(instance, channel, 3, 0, 0, 0)});
  print("pattern verification", std::uint64_t{api.patternVerification(instance, channel)});

  print("gate", std::uint64_t{api.setBerCounter(instance, 1000)});
  std::vector<double> ber(8, -1.0);
  print("instant BER", std::uint64_t{api.instantBer(instance, ber.data())});
  printArray("BER", ber, ber.size());

  print("bathtub gate", std::uint64_t{api.setBerCounter(instance, 100000000)});
  std::vector<double> time(129, 0.0);
  std::vector<double> tub(129, 0.0);
  print("bathtub", std::uint64_t{api.getBathtub(instance, channel, time.data(), tub.data())});
  printArray("bathtub time ps", time, 64);
  printArray("bathtub BER", tub, 64);
  printResultFile("bathtub file", scanFolder, "BathTub_" + std::to_string(channel) + "_");

  // The decomposition takes the measured points and gives back the completed curve.
  std::vector<double> position(1024, 0.0);
  std::vector<double> curve(1024, 0.0);
  std::copy(time.begin(), time.begin() + 64, position.begin());
  std::copy(tub.begin(), tub.begin() + 64, curve.begin());
  print("dual-Dirac", std::uint64_t(std::uint32_t(api.dualDirac(instance, channel, position.data(), curve.data()))));
  printArray("completed curve position", position, position.size());
  printArray("completed curve BER", curve, curve.size());
  double dj = 0, rj = 0, tj = 0, width = 0;
  print("read RJ DJ", std::uint64_t{api.readRjDj(instance, static_cast<std::int32_t>(channel), &dj, &rj)});
  print("DJ ps", dj);
  print("RJ ps", rj);
  print("TJ at 1e-12", std::uint64_t{api.totalJitter(instance, channel, 1e-12, &tj)});
  print("TJ ps", tj);
  print("eye width at 1e-12", std::uint64_t{api.eyeWidth(instance, channel, 1e-12, &width)});
  print("eye width ps", width);

  std::vector<double> eyeTime(32768, 0.0);
  std::vector<double> eyeVoltage(32768, 0.0);
  std::vector<double> eyeBer(32768, 0.0);
  print("eye", std::uint64_t{api.getEye(instance, channel, eyeTime.data(), eyeVoltage.data(), eyeBer.data())});
  print("eye map", sumOf(eyeTime) ^ sumOf(eyeVoltage) ^ sumOf(eyeBer));
  double scale = 0;
  api.getEyeScale(instance, static_cast<std::int32_t>(channel), &scale);
  print("eye scale mV", scale);
  double left = 0, right = 0, bottom = 0, top = 0;
  print("eye edges", std::uint64_t{api.eyeMeasurements(instance, channel, 1e-3, &left, &right, &bottom, &top)});
  print("left ps", left);
  print("right ps", right);
  print("bottom mV", bottom);
  print("top mV", top);
  printResultFile("eye file", eyeFolder, "eyeChannel_" + std::to_string(channel) + "_");

  print("disconnect", std::uint64_t{api.disconnect(instance)});
  return failures == 0 ? 0 : 1;
}
