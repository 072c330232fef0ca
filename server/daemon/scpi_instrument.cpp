/*
 * Builds the SCPI command tree for one connection. A Tree bound to one ScpiClient maps each header
 * to a set handler and a query handler. Handlers check the selected board, this client's control
 * lock and the channel suffix, then either answer at once from the hub's polled figures and
 * recorded settings, or start work on the board's worker and answer later through the client's
 * resume. Scans started here count as overlapped operations, so this connection's *OPC? and *WAI
 * wait for them. scpiTablesFor wraps every handler so that it keeps its Tree alive.
 */
#include "daemon/scpi_instrument.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "board/jtol_job.h"
#include "board/operations.h"

namespace kxbertd {

namespace {

using scpi::Call;
using scpi::ErrorCode;
using scpi::Outcome;

// Sent as the fourth field of the *IDN? answer that identity() builds.
constexpr const char* version = "2.6.0";
// The widest word readBitPattern accepts for SOURce#:PATTern:UWORd.
constexpr unsigned userWordBits = 40;

// Maps each board-operation refusal to an SCPI error code. noLock and cancelled both become
// executionError. The return after the switch covers any value outside the listed enumerators.
ErrorCode errorOf(ops::Refusal refusal) {
  switch (refusal) {
    case ops::Refusal::none: return ErrorCode::none;
    case ops::Refusal::outOfRange: return ErrorCode::dataOutOfRange;
    case ops::Refusal::illegalValue: return ErrorCode::illegalParameterValue;
    case ops::Refusal::noSuchChannel: return ErrorCode::headerSuffixOutOfRange;
    case ops::Refusal::boardFailed: return ErrorCode::hardwareError;
    case ops::Refusal::noLock: return ErrorCode::executionError;
    case ops::Refusal::cancelled: return ErrorCode::executionError;
  }
  return ErrorCode::executionError;
}

// The handlers of one connection, with what they share.
class Tree {
 public:
  // Handlers that answer at once go through client_. Callbacks that can run after the handler
  // returns go through weak_ and do nothing once the connection is gone.
  explicit Tree(std::shared_ptr<ScpiClient> client) : weak_(client), client_(*client) {}

  // A '#' in a header marks a numeric suffix, which channelOf turns into a channel. Bracketed
  // parts are optional. A nullptr marks a command with no set form or no query form.
  std::vector<scpi::CommandRow> rows() {
    return {
        {"INSTrument[:SELect]", bind(&Tree::select), bind(&Tree::selected)},
        {"INSTrument:CATalog", nullptr, bind(&Tree::catalog)},
        {"INSTrument:STATe", nullptr, bind(&Tree::boardState)},
        {"SYSTem:LOCK:REQuest", nullptr, bind(&Tree::lockRequest)},
        {"SYSTem:LOCK:RELease", bind(&Tree::lockRelease), nullptr},
        {"SYSTem:LOCK:OWNer", nullptr, bind(&Tree::lockOwner)},
        {"SYSTem:TEMPerature", nullptr, bind(&Tree::temperature)},
        {"FORMat[:DATA]", bind(&Tree::setFormat), bind(&Tree::format)},
        {"[SOURce#]:RATE", bind(&Tree::setRate), bind(&Tree::rate)},
        {"SOURce#:PATTern[:SELect]", bind(&Tree::setPattern), bind(&Tree::pattern)},
        {"SOURce#:PATTern:UWORd", bind(&Tree::setUserWord), bind(&Tree::userWord)},
        {"SOURce#:VOLTage[:LEVel][:AMPLitude]", bind(&Tree::setLevel), bind(&Tree::level)},
        {"SOURce#:EMPHasis:PRE", bind(&Tree::setPre), bind(&Tree::pre)},
        {"SOURce#:EMPHasis:POST", bind(&Tree::setPost), bind(&Tree::post)},
        {"SOURce#:STRess:SJ", bind(&Tree::setSj), bind(&Tree::sj)},
        {"SOURce#:STRess:PMRJ", bind(&Tree::setPmRj), bind(&Tree::pmRj)},
        {"SOURce#:STRess:AMRJ", bind(&Tree::setAmRj), bind(&Tree::amRj)},
        {"SOURce#:STRess:BUJ", bind(&Tree::setBuj), bind(&Tree::buj)},
        {"SOURce#:STRess[:STATe]", bind(&Tree::setStressState), nullptr},
        {"SENSe#:SAMPle", bind(&Tree::setSample), bind(&Tree::sample)},
        {"SENSe#:LOCK", nullptr, bind(&Tree::lock)},
        {"SENSe:GATE", bind(&Tree::setGate), nullptr},
        {"SENSe:BER:STARt", bind(&Tree::berStart), nullptr},
        {"SENSe:BER:STOP", bind(&Tree::berStop), nullptr},
        {"SENSe#:BER[:RESult]", nullptr, bind(&Tree::berResult)},
        {"SENSe:BER:INSTant", nullptr, bind(&Tree::berInstant)},
        {"SENSe#:BATHtub:INITiate", bind(&Tree::startBathtub), nullptr},
        {"SENSe#:BATHtub:DATA", nullptr, bind(&Tree::bathtubData)},
        {"SENSe#:EYE:INITiate", bind(&Tree::startEye), nullptr},
        {"SENSe#:EYE:DATA", nullptr, bind(&Tree::eyeData)},
        {"SENSe#:HISTogram:INITiate", bind(&Tree::startHistogram), nullptr},
        {"SENSe#:HISTogram:DATA", nullptr, bind(&Tree::histogramData)},
        {"SENSe#:JITTer", nullptr, bind(&Tree::jitter)},
        {"SENSe#:JTOLerance:INITiate", bind(&Tree::startJtol), nullptr},
        {"SENSe#:JTOLerance:FREQuency", nullptr, bind(&Tree::jtolFrequencies)},
        {"SENSe#:JTOLerance:AMPLitude", nullptr, bind(&Tree::jtolAmplitudes)},
        {"SENSe#:JTOLerance:PASS", nullptr, bind(&Tree::jtolPasses)},
        {"SENSe#:JOB:PROGress", nullptr, bind(&Tree::jobProgress)},
        {"SENSe:BER:FETCh", nullptr, bind(&Tree::berFetch)},
        {"DIAGnostic:REGister", nullptr, bind(&Tree::registerValue)},
        {"ABORt", bind(&Tree::abort), nullptr},
    };
  }

  // Supplies four things in order: the *IDN? text, the *RST action, whether overlapped operations
  // are pending (any running scan of this connection), and a way to queue a callback for when they
  // have all finished.
  scpi::Instrument instrument() {
    return {[this] { return identity(); },
            [this](const Call&) {
              // *RST resets what this connection holds; the board is shared
              // and keeps its settings.
              client_.selected = 0;
              client_.binaryBlocks = false;
              return Outcome::ok();
            },
            [this] { return client_.runningOperations > 0; },
            [this](std::function<void()> done) { client_.whenIdle.push_back(std::move(done)); }};
  }

 private:
  using Member = Outcome (Tree::*)(const Call&);
  // The handler captures a raw this, so the Tree must outlive it. scpiTablesFor arranges that by
  // having every handler also hold the Tree.
  scpi::Handler bind(Member member) {
    return [this, member](const Call& call) { return (this->*member)(call); };
  }

  Hub& hub() { return client_.hub; }
  std::size_t board() const { return client_.selected; }
  // Suffixes are 1-based and channels 0-based: SENSe3 gives 2, and no suffix gives channel 0. A
  // suffix of 0 gives -1, which channelRefused rejects.
  int channelOf(const Call& call) const { return call.suffixes.empty() ? 0 : static_cast<int>(call.suffixes[0]) - 1; }

  std::string identity() {
    const BoardIdentity id = hub().board(board()).identity();
    // For example "KXBERT,KXBERTD-<board id>,<serial>,2.6.0", built from the selected board's
    // identity.
    return "KXBERT,KXBERTD-" + std::to_string(id.boardId) + "," + std::to_string(id.serial) + "," + version;
  }

  // What every command that reaches the board checks first.
  std::optional<Outcome> boardUnusable() {
    // Only a connected board is usable. Any other state fails with hardwareMissing and the state
    // named in the message.
    const BoardHolder& holder = hub().board(board());
    if (holder.state() == LinkState::connected) return std::nullopt;
    return Outcome::fail(ErrorCode::hardwareMissing, "board " + holder.name() + " is " + describe(holder.state()));
  }
  std::optional<Outcome> notInControl() {
    // The lock is checked first, so a client without the lock gets commandProtected even when the
    // board is also disconnected.
    if (hub().lockOwner(board()) == client_.id) return boardUnusable();
    return Outcome::fail(ErrorCode::commandProtected, "SYSTem:LOCK:REQuest? first");
  }
  std::optional<Outcome> channelRefused(const Call& call) {
    // Checked against the channel count the board itself reports. With 4 channels, suffixes 1 to 4
    // pass and 0 or 5 fail.
    const int channel = channelOf(call);
    const int count = hub().board(board()).identity().channelCount;
    if (channel < 0 || channel >= count)
      return Outcome::fail(ErrorCode::headerSuffixOutOfRange, "channels are 1 to " + std::to_string(count));
    return std::nullopt;
  }
  static std::optional<Outcome> parameterCount(const Call& call, std::size_t count) {
    // The parameter count must be exact: too few gives missingParameter, too many gives
    // parameterNotAllowed.
    if (call.parameters.size() < count) return Outcome::fail(ErrorCode::missingParameter);
    if (call.parameters.size() > count) return Outcome::fail(ErrorCode::parameterNotAllowed);
    return std::nullopt;
  }
  static std::optional<Outcome> number(const Call& call, std::size_t index, double& value) {
    if (const ErrorCode error = scpi::readNumber(call.parameters[index], value); error != ErrorCode::none)
      return Outcome::fail(error);
    return std::nullopt;
  }

  // Answers later with what the board did.
  Outcome later(std::function<void(std::function<void(ops::Result)>)> start, std::function<Outcome(const ops::Result&)> answer) {
    // start runs within this call and receives a completion callback. When the board's result
    // arrives, a failure is turned into an error with errorOf and the board's reason, and a
    // success goes through answer. The result is dropped if the connection has closed or has no
    // resume. Outcome::later tells the caller that the answer comes afterwards.
    std::weak_ptr<ScpiClient> weak = weak_;
    start([weak, answer](ops::Result result) {
      auto client = weak.lock();
      if (!client || !client->resume) return;
      if (!result.ok()) {
        client->resume(Outcome::fail(errorOf(result.refusal), result.reason));
        return;
      }
      client->resume(answer(result));
    });
    return Outcome::later();
  }

  Outcome applySettings(const Call& call, ops::ChannelSettings settings) {
    // Checks the lock, then the channel, then hands the settings to the hub, which records them
    // once they are applied. Capturing Hub by reference is fine here because later calls start
    // immediately.
    if (auto refused = notInControl()) return *refused;
    if (auto refused = channelRefused(call)) return *refused;
    const std::size_t b = board();
    const int channel = channelOf(call);
    Hub& h = hub();
    return later([&h, b, channel, settings](auto done) { h.applySettings(b, channel, settings, done); },
                 [](const ops::Result&) { return Outcome::ok(); });
  }
  Outcome setting(const Call& call, const char* key) {
    if (auto refused = channelRefused(call)) return *refused;
    // Answers from what was recorded through this server, by any client, without asking the board.
    // A key that was never set answers 9.91E+37, SCPI's not-a-number.
    const nlohmann::json& kept = hub().settingsOf(board(), channelOf(call));
    const auto it = kept.find(key);
    if (it == kept.end()) return Outcome::answer("9.91E+37");  // not set through this server
    return Outcome::answer(scpi::formatNumber(it->get<double>()));
  }

  Outcome select(const Call& call) {
    if (auto refused = parameterCount(call, 1)) return *refused;
    const scpi::Parameter& p = call.parameters[0];
    // A number is a 1-based index, so "INST 2" selects board index 1. Text is looked up by name or
    // address, and block data is refused. Selecting a board does not take its lock.
    if (p.kind == scpi::Parameter::Kind::numeric) {
      long long index = 0;
      if (const ErrorCode error = scpi::readInteger(p, index); error != ErrorCode::none) return Outcome::fail(error);
      if (index < 1 || index > static_cast<long long>(hub().boardCount())) return Outcome::fail(ErrorCode::dataOutOfRange);
      client_.selected = static_cast<std::size_t>(index - 1);
      return Outcome::ok();
    }
    if (p.kind == scpi::Parameter::Kind::block) return Outcome::fail(ErrorCode::dataTypeError);
    const auto found = hub().findBoard(p.text);
    if (!found) return Outcome::fail(ErrorCode::illegalParameterValue, "no board " + p.text);
    client_.selected = *found;
    return Outcome::ok();
  }
  Outcome selected(const Call&) { return Outcome::answer(scpi::quoted(hub().board(board()).name())); }
  Outcome catalog(const Call&) {
    std::string list;
    // Quoted board names in board order, separated by commas.
    for (std::size_t i = 0; i < hub().boardCount(); ++i) list += (i ? "," : "") + scpi::quoted(hub().board(i).name());
    return Outcome::answer(list);
  }
  Outcome boardState(const Call&) {
    std::string state = describe(hub().board(board()).state());
    // The state word is upper-cased for the SCPI answer.
    for (char& c : state) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return Outcome::answer(state);
  }
  // Answers 1 when the hub grants the lock to this client and 0 otherwise.
  Outcome lockRequest(const Call&) { return Outcome::answer(hub().requestLock(board(), client_.id) ? "1" : "0"); }
  Outcome lockRelease(const Call&) {
    hub().releaseLock(board(), client_.id);
    return Outcome::ok();
  }
  Outcome lockOwner(const Call&) {
    const std::uint64_t owner = hub().lockOwner(board());
    // An owner of 0 means free, so the answer is one of NONE, SELF or OTHER relative to the asking
    // client.
    return Outcome::answer(owner == 0 ? "NONE" : owner == client_.id ? "SELF" : "OTHER");
  }
  Outcome temperature(const Call&) {
    return Outcome::answer(scpi::formatNumber(hub().board(board()).live().temperatureC));
  }
  Outcome setFormat(const Call& call) {
    if (auto refused = parameterCount(call, 1)) return *refused;
    // matchesKeyword compares SCPI mnemonics, so both short and long forms are accepted. The
    // choice affects only how numbers() sends arrays.
    if (scpi::matchesKeyword(call.parameters[0], "ASCii")) client_.binaryBlocks = false;
    else if (scpi::matchesKeyword(call.parameters[0], "REAL")) client_.binaryBlocks = true;
    else return Outcome::fail(ErrorCode::illegalParameterValue);
    return Outcome::ok();
  }
  Outcome format(const Call&) { return Outcome::answer(client_.binaryBlocks ? "REAL" : "ASC"); }

  // Takes one or two numbers: the rate, then an optional clock source that defaults to 0 and is
  // truncated to int, so 1.7 becomes 1. The command needs the lock but checks no channel, because
  // setLineRate is given none.
  Outcome setRate(const Call& call) {
    if (call.parameters.empty()) return Outcome::fail(ErrorCode::missingParameter);
    if (call.parameters.size() > 2) return Outcome::fail(ErrorCode::parameterNotAllowed);
    if (auto refused = notInControl()) return *refused;
    double rate = 0, source = 0;
    if (auto refused = number(call, 0, rate)) return *refused;
    if (call.parameters.size() == 2)
      if (auto refused = number(call, 1, source)) return *refused;
    const std::size_t b = board();
    Hub& h = hub();
    return later(
        [&h, b, rate, source](auto done) {
          h.setLineRate(b, rate, static_cast<int>(source), [done](ops::Result result) { done(std::move(result)); });
        },
        [](const ops::Result&) { return Outcome::ok(); });
  }
  Outcome rate(const Call& call) {
    if (auto refused = channelRefused(call)) return *refused;
    // Read from the live figures of the last poll. The channel is checked first, so a negative
    // index never reaches the array.
    const double gbps = hub().board(board()).live().lineRateGbps[static_cast<std::size_t>(channelOf(call))];
    // SCPI's not-a-number where the board runs no rate it was given.
    return Outcome::answer(gbps > 0 ? scpi::formatNumber(gbps) : std::string("9.91E+37"));
  }

  Outcome setPattern(const Call& call) {
    if (call.parameters.empty()) return Outcome::fail(ErrorCode::missingParameter);
    if (call.parameters.size() > 2) return Outcome::fail(ErrorCode::parameterNotAllowed);
    long long code = 0;
    if (const ErrorCode e = scpi::readInteger(call.parameters[0], code); e != ErrorCode::none) return Outcome::fail(e);
    ops::ChannelSettings s;
    // Before the int conversion, the code is clamped into -1 to 65536, so 70000 is sent as 65536.
    s.patternCode = static_cast<int>(std::clamp<long long>(code, -1, 65536));
    if (call.parameters.size() == 2) {
      bool inverted = false;
      if (const ErrorCode e = scpi::readBoolean(call.parameters[1], inverted); e != ErrorCode::none) return Outcome::fail(e);
      s.patternInverted = inverted;
    }
    return applySettings(call, s);
  }
  // The pattern the channel sends, as the board tells it (NAN where it cannot).
  Outcome pattern(const Call& call) {
    if (auto refused = channelRefused(call)) return *refused;
    const int code = hub().board(board()).live().patternCode[static_cast<std::size_t>(channelOf(call))];
    // A negative code from the board answers not-a-number.
    return Outcome::answer(code >= 0 ? std::to_string(code) : std::string("9.91E+37"));
  }

  // SOURce#:PATTern:UWORd WORD[,INVERT]: the user pattern with this 40-bit
  // word, through the same settings as the HTTP user_word.
  Outcome setUserWord(const Call& call) {
    if (call.parameters.empty()) return Outcome::fail(ErrorCode::missingParameter);
    if (call.parameters.size() > 2) return Outcome::fail(ErrorCode::parameterNotAllowed);
    std::uint64_t word = 0;
    // A dataOutOfRange result means the word is wider than 40 bits. Any other error means the text
    // is not a hex form, and each case gets its own message.
    if (const ErrorCode e = scpi::readBitPattern(call.parameters[0], userWordBits, word); e != ErrorCode::none)
      return Outcome::fail(e, e == ErrorCode::dataOutOfRange ? "a user word is at most 40 bits (10 hex digits)"
                                                             : "a user word is #H and hex digits, or a string of hex digits");
    ops::ChannelSettings s;
    s.userWord = word;
    if (call.parameters.size() == 2) {
      bool inverted = false;
      if (const ErrorCode e = scpi::readBoolean(call.parameters[1], inverted); e != ErrorCode::none) return Outcome::fail(e);
      s.patternInverted = inverted;
    }
    return applySettings(call, s);
  }
  // The user word the channel was last given through this server (by any
  // client), as hexadecimal numeric data; 9.91E+37 while it sends none.
  Outcome userWord(const Call& call) {
    if (auto refused = channelRefused(call)) return *refused;
    const nlohmann::json& kept = hub().settingsOf(board(), channelOf(call));
    const auto it = kept.find("user_word");
    if (it == kept.end() || !it->is_string()) return Outcome::answer("9.91E+37");
    // Kept as the settings body gives it back: "0x" and ten digits.
    return Outcome::answer("#H" + it->get<std::string>().substr(2));
  }

  // The member pointer chooses which optional field of an otherwise empty ChannelSettings gets the
  // value.
  Outcome numberSetting(const Call& call, std::optional<double> ops::ChannelSettings::*field) {
    if (auto refused = parameterCount(call, 1)) return *refused;
    double value = 0;
    if (auto refused = number(call, 0, value)) return *refused;
    ops::ChannelSettings s;
    s.*field = value;
    return applySettings(call, s);
  }
  Outcome integerSetting(const Call& call, std::optional<int> ops::ChannelSettings::*field) {
    if (auto refused = parameterCount(call, 1)) return *refused;
    long long value = 0;
    if (const ErrorCode e = scpi::readInteger(call.parameters[0], value); e != ErrorCode::none) return Outcome::fail(e);
    ops::ChannelSettings s;
    // The value is clamped into -1 to 1000000 before the cast, so a large long long cannot
    // overflow the int.
    s.*field = static_cast<int>(std::clamp<long long>(value, -1, 1000000));
    return applySettings(call, s);
  }
  Outcome setLevel(const Call& call) { return numberSetting(call, &ops::ChannelSettings::outputLevelMv); }
  Outcome level(const Call& call) { return setting(call, "output_level_mv"); }
  Outcome setPre(const Call& call) { return integerSetting(call, &ops::ChannelSettings::preEmphasisPercent); }
  Outcome pre(const Call& call) { return setting(call, "pre_emphasis_percent"); }
  Outcome setPost(const Call& call) { return integerSetting(call, &ops::ChannelSettings::postEmphasisPercent); }
  Outcome post(const Call& call) { return setting(call, "post_emphasis_percent"); }
  Outcome setSj(const Call& call) {
    if (auto refused = parameterCount(call, 2)) return *refused;
    // Both numbers are required: the frequency in MHz and the code.
    double mhz = 0, code = 0;
    if (auto refused = number(call, 0, mhz)) return *refused;
    if (auto refused = number(call, 1, code)) return *refused;
    ops::ChannelSettings s;
    s.sjFrequencyMhz = mhz;
    s.sjCode = code;
    return applySettings(call, s);
  }
  Outcome sj(const Call& call) {
    if (auto refused = channelRefused(call)) return *refused;
    const nlohmann::json& kept = hub().settingsOf(board(), channelOf(call));
    // With no sj_code recorded, the answer is "0,0" rather than not-a-number.
    if (!kept.contains("sj_code")) return Outcome::answer("0,0");
    return Outcome::answer(scpi::formatNumber(kept["sj_frequency_mhz"].get<double>()) + "," +
                           scpi::formatNumber(kept["sj_code"].get<double>()));
  }
  Outcome setPmRj(const Call& call) { return numberSetting(call, &ops::ChannelSettings::pmRjCode); }
  Outcome pmRj(const Call& call) { return setting(call, "pm_rj_code"); }
  Outcome setAmRj(const Call& call) { return numberSetting(call, &ops::ChannelSettings::amRjCode); }
  Outcome amRj(const Call& call) { return setting(call, "am_rj_code"); }
  Outcome setBuj(const Call& call) { return integerSetting(call, &ops::ChannelSettings::bujCode); }
  Outcome buj(const Call& call) { return setting(call, "buj_code"); }
  Outcome setStressState(const Call& call) {
    if (auto refused = parameterCount(call, 1)) return *refused;
    bool on = false;
    if (const ErrorCode e = scpi::readBoolean(call.parameters[0], on); e != ErrorCode::none) return Outcome::fail(e);
    // Stressors go on by setting their codes; the state only switches them off.
    if (on) return Outcome::fail(ErrorCode::illegalParameterValue, "set a stressor's code to switch it on");
    ops::ChannelSettings s;
    s.stressorsOff = true;
    return applySettings(call, s);
  }
  Outcome setSample(const Call& call) {
    if (auto refused = parameterCount(call, 2)) return *refused;
    long long ps = 0, mv = 0;
    if (const ErrorCode e = scpi::readInteger(call.parameters[0], ps); e != ErrorCode::none) return Outcome::fail(e);
    if (const ErrorCode e = scpi::readInteger(call.parameters[1], mv); e != ErrorCode::none) return Outcome::fail(e);
    // The phase (±100000 ps) and offset (±2000 mV) are range-checked before the narrowing casts.
    if (ps < -100000 || ps > 100000 || mv < -2000 || mv > 2000) return Outcome::fail(ErrorCode::dataOutOfRange);
    ops::ChannelSettings s;
    s.phasePs = static_cast<int>(ps);
    s.offsetMv = static_cast<int>(mv);
    return applySettings(call, s);
  }
  Outcome sample(const Call& call) {
    if (auto refused = channelRefused(call)) return *refused;
    const nlohmann::json& kept = hub().settingsOf(board(), channelOf(call));
    // With no phase recorded, both fields answer not-a-number.
    if (!kept.contains("phase_ps")) return Outcome::answer("9.91E+37,9.91E+37");
    return Outcome::answer(std::to_string(kept["phase_ps"].get<int>()) + "," + std::to_string(kept["offset_mv"].get<int>()));
  }
  // From the last poll: no board request, whatever the number of clients.
  Outcome lock(const Call& call) {
    if (auto refused = channelRefused(call)) return *refused;
    return Outcome::answer(hub().board(board()).live().channels[static_cast<std::size_t>(channelOf(call))].locked ? "1" : "0");
  }
  Outcome setGate(const Call& call) {
    if (auto refused = parameterCount(call, 1)) return *refused;
    if (auto refused = notInControl()) return *refused;
    long long gate = 0;
    if (const ErrorCode e = scpi::readInteger(call.parameters[0], gate); e != ErrorCode::none) return Outcome::fail(e);
    // The gate must be 1 to 171798, checked after the lock.
    if (gate < 1 || gate > 171798) return Outcome::fail(ErrorCode::dataOutOfRange);
    const std::size_t b = board();
    Hub& h = hub();
    return later([&h, b, gate](auto done) {
                   h.run(b, [gate](BoardAccess& a) { return ops::setGate(a, static_cast<std::uint32_t>(gate)); }, done);
                 },
                 [](const ops::Result&) { return Outcome::ok(); });
  }
  Outcome berStart(const Call& call) {
    if (auto refused = parameterCount(call, 0)) return *refused;
    if (auto refused = notInControl()) return *refused;
    // Acts on the holder directly, with no worker round trip, so the command completes at once.
    hub().board(board()).startCounting();
    return Outcome::ok();
  }
  Outcome berStop(const Call& call) {
    if (auto refused = parameterCount(call, 0)) return *refused;
    if (auto refused = notInControl()) return *refused;
    hub().board(board()).stopCounting();
    return Outcome::ok();
  }
  // bits,errors,ratio,finished,clock,data,sync of the last poll; the ratio
  // from the same two counters.
  Outcome berResult(const Call& call) {
    if (auto refused = channelRefused(call)) return *refused;
    const BoardHolder& holder = hub().board(board());
    const LiveFigures live = holder.live();
    const ChannelCount& count = live.channels[static_cast<std::size_t>(channelOf(call))];
    // The ratio is computed here from the two counters: 3 errors in 1e9 bits gives 3e-9, and 0
    // bits gives 0 rather than a division. The fourth field is 1 when counting has stopped.
    const double ratio = count.bits > 0 ? count.errors / count.bits : 0;
    const bool clock = holder.state() == LinkState::connected;
    return Outcome::answer(scpi::formatNumber(count.bits) + "," + scpi::formatNumber(count.errors) + "," +
                           scpi::formatNumber(ratio) + "," + (live.counting ? "0" : "1") + "," + (clock ? "1" : "0") +
                           "," + (count.locked ? "1" : "0") + "," + (live.gateAdvancing ? "1" : "0"));
  }
  Outcome berInstant(const Call&) {
    // Needs a connected board but not the lock. The answer lists each channel's BER, separated by
    // commas, in the order the operation returns them.
    if (auto refused = boardUnusable()) return *refused;
    const std::size_t b = board();
    Hub& h = hub();
    return later([&h, b](auto done) { h.run(b, [](BoardAccess& a) { return ops::instantBer(a); }, done); },
                 [](const ops::Result& result) {
                   std::string list;
                   for (const auto& channel : result.value["channels"])
                     list += (list.empty() ? "" : ",") + scpi::formatNumber(channel["ber"].get<double>());
                   return Outcome::answer(list);
                 });
  }

  // The counters read from the board now: counter A of each channel, then counter B.
  Outcome berFetch(const Call& call) {
    if (auto refused = parameterCount(call, 0)) return *refused;
    if (auto refused = boardUnusable()) return *refused;
    const std::size_t b = board();
    Hub& h = hub();
    return later([&h, b](auto done) { h.run(b, [](BoardAccess& a) { return ops::fetchCounters(a); }, done); },
                 [](const ops::Result& result) {
                   std::string list;
                   // Each counter A value is followed by a comma, then counter B closes the list:
                   // A values 5 and 7 with B = 9 give "5,7,9".
                   for (const auto& value : result.value["counter_a"]) list += std::to_string(value.get<std::uint32_t>()) + ",";
                   return Outcome::answer(list + std::to_string(result.value["counter_b"].get<std::uint32_t>()));
                 });
  }
  // A register of the board, read (viewing: no lock needed).
  Outcome registerValue(const Call& call) {
    if (auto refused = parameterCount(call, 2)) return *refused;
    long long block = 0, address = 0;
    if (const ErrorCode e = scpi::readInteger(call.parameters[0], block); e != ErrorCode::none) return Outcome::fail(e);
    if (const ErrorCode e = scpi::readInteger(call.parameters[1], address); e != ErrorCode::none) return Outcome::fail(e);
    // The block (0 to 15) and address (0 to 0x7FF) are range-checked before the board's state, so
    // a bad range is reported even for a disconnected board.
    if (block < 0 || block > 15 || address < 0 || address > 0x7FF) return Outcome::fail(ErrorCode::dataOutOfRange);
    if (auto refused = boardUnusable()) return *refused;
    const std::size_t b = board();
    Hub& h = hub();
    return later(
        [&h, b, block, address](auto done) {
          h.run(b, [block, address](BoardAccess& a) { return ops::readRegister(a, static_cast<int>(block), static_cast<int>(address)); }, done);
        },
        [](const ops::Result& result) { return Outcome::answer(std::to_string(result.value["value"].get<int>())); });
  }

  Outcome startJob(const Call& call, const char* kind) {
    // At most one parameter is allowed, an optional gate of 1 to 429496729. Without it, the
    // options object stays empty.
    if (call.parameters.size() > 1) return Outcome::fail(ErrorCode::parameterNotAllowed);
    if (auto refused = notInControl()) return *refused;
    if (auto refused = channelRefused(call)) return *refused;
    nlohmann::json options = nlohmann::json::object();
    if (call.parameters.size() == 1) {
      long long value = 0;
      if (const ErrorCode e = scpi::readInteger(call.parameters[0], value); e != ErrorCode::none) return Outcome::fail(e);
      if (value < 1 || value > 429496729) return Outcome::fail(ErrorCode::dataOutOfRange);
      options["gate"] = static_cast<std::uint32_t>(value);
    }
    return overlapped(call, kind, std::move(options));
  }
  // SENSe#:JTOLerance:INITiate TEMPLATE[,TARGET_BER[,PS_PER_CODE[,HZ...]]]:
  // a jitter tolerance of the channel against a built-in template, at the
  // frequencies given or else the template's plan; without the SJ scale (or
  // with 0), the board's SJ calibration.
  Outcome startJtol(const Call& call) {
    // Parameter positions: 0 is the template, 1 the target BER, 2 the SJ scale (0 is left out so
    // the calibration is used), and 3 onward up to 64 frequencies, at most 67 in all. The request
    // is fully parsed here, so a bad one fails at once and no job starts.
    constexpr std::size_t mostFrequencies = 64;
    if (call.parameters.empty()) return Outcome::fail(ErrorCode::missingParameter);
    if (call.parameters.size() > 3 + mostFrequencies) return Outcome::fail(ErrorCode::parameterNotAllowed);
    if (auto refused = notInControl()) return *refused;
    if (auto refused = channelRefused(call)) return *refused;
    const scpi::Parameter& name = call.parameters[0];
    if (name.kind != scpi::Parameter::Kind::character && name.kind != scpi::Parameter::Kind::string)
      return Outcome::fail(ErrorCode::dataTypeError);
    std::string templateName = name.text;
    // A mnemonic arrives as sent; the templates are named in lower case.
    for (char& c : templateName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    nlohmann::json options{{"template", templateName}};
    nlohmann::json frequencies = nlohmann::json::array();
    for (std::size_t i = 1; i < call.parameters.size(); ++i) {
      double value = 0;
      if (auto refused = number(call, i, value)) return *refused;
      if (i == 1) options["target_ber"] = value;
      else if (i == 2 && value != 0) options["sj_ps_per_code"] = value;
      else if (i > 2) frequencies.push_back(value);
    }
    if (!frequencies.empty()) options["frequencies_hz"] = std::move(frequencies);
    ops::JtolRequest request;
    if (const ops::Result refused = ops::parseJtolRequest(options, request); !refused.ok())
      return Outcome::fail(errorOf(refused.refusal), refused.reason);
    return overlapped(call, "jtol", std::move(options));
  }
  // Starts a job as an overlapped operation: *OPC? and *WAI of this
  // connection wait for it; other connections go on.
  Outcome overlapped(const Call& call, const char* kind, nlohmann::json options) {
    // Counted before the job starts. The job's finish callback takes the count back down, and when
    // it reaches zero runs every waiting *OPC? and *WAI, then flushes the held output. A failed
    // scan also puts hardwareError into this connection's error queue.
    ++client_.runningOperations;
    std::weak_ptr<ScpiClient> weak = weak_;
    const std::uint64_t id = hub().startJob(board(), kind, channelOf(call), std::move(options), [weak](const Job& job) {
      auto client = weak.lock();
      if (!client) return;
      // A failed scan goes to this connection's error queue.
      if (job.state == JobState::failed && client->queueError) client->queueError(ErrorCode::hardwareError, job.reason);
      if (--client->runningOperations == 0) {
        // The waiters are moved to a local list before they run, so any waiter added while they
        // run goes into the emptied member, not the list being iterated.
        auto callbacks = std::move(client->whenIdle);
        client->whenIdle.clear();
        for (auto& callback : callbacks) callback();
        // What a held *OPC? or *WAI let through goes out now.
        if (client->flush) client->flush();
      }
    });
    // Remembered so that ABORt cancels only the jobs this connection started.
    client_.jobs.push_back(id);
    return Outcome::ok();
  }
  Outcome startBathtub(const Call& call) { return startJob(call, "bathtub"); }
  Outcome startEye(const Call& call) {
    if (!call.parameters.empty()) return Outcome::fail(ErrorCode::parameterNotAllowed);
    return startJob(call, "eye");
  }
  Outcome startHistogram(const Call& call) {
    if (!call.parameters.empty()) return Outcome::fail(ErrorCode::parameterNotAllowed);
    return startJob(call, "histogram");
  }
  // The board's newest finished result of a kind on a channel.
  const Job* lastResult(const Call& call, const char* kind) {
    // Walks the board's kept jobs and keeps the last match in jobsOf's order: same kind, same
    // channel, state done.
    const Job* found = nullptr;
    for (const Job* job : hub().jobsOf(board()))
      if (job->kind == kind && job->channel == channelOf(call) && job->state == JobState::done) found = job;
    return found;
  }
  Outcome numbers(const std::vector<double>& values) {
    // REAL sends a definite-length block of the doubles' raw bytes in host order, so 3 values make
    // 24 bytes. ASCII sends numbers separated by commas.
    if (client_.binaryBlocks) {
      std::string bytes(values.size() * sizeof(double), '\0');
      // Little-endian float64, as every host that reads it is.
      std::memcpy(bytes.data(), values.data(), bytes.size());
      return Outcome::answer(scpi::definiteBlock(bytes));
    }
    std::string list;
    for (double value : values) list += (list.empty() ? "" : ",") + scpi::formatNumber(value);
    return Outcome::answer(list);
  }
  Outcome bathtubData(const Call& call) {
    if (auto refused = channelRefused(call)) return *refused;
    const Job* job = lastResult(call, "bathtub");
    if (job == nullptr) return Outcome::fail(ErrorCode::executionError, "no bathtub of this channel yet");
    std::vector<double> values;
    // Sent as alternating pairs: time in ps, then BER.
    for (const auto& point : job->result["points"]) {
      values.push_back(point["time_ps"].get<double>());
      values.push_back(point["ber"].get<double>());
    }
    return numbers(values);
  }
  Outcome eyeData(const Call& call) {
    if (auto refused = channelRefused(call)) return *refused;
    const Job* job = lastResult(call, "eye");
    if (job == nullptr) return Outcome::fail(ErrorCode::executionError, "no eye of this channel yet");
    std::vector<double> values;
    // The eye's BER grid is flattened row by row.
    for (const auto& row : job->result["ber"])
      for (const auto& ber : row) values.push_back(ber.get<double>());
    return numbers(values);
  }
  Outcome histogramData(const Call& call) {
    if (auto refused = channelRefused(call)) return *refused;
    const Job* job = lastResult(call, "histogram");
    if (job == nullptr) return Outcome::fail(ErrorCode::executionError, "no histogram of this channel yet");
    std::vector<double> values;
    for (const auto& bin : job->result["bins"]) {
      values.push_back(bin["level"].get<double>());
      values.push_back(bin["count"].get<double>());
    }
    return numbers(values);
  }
  // rj,dj,tj,eye width (ps) of the channel's last bathtub.
  Outcome jitter(const Call& call) {
    if (auto refused = channelRefused(call)) return *refused;
    const Job* job = lastResult(call, "bathtub");
    if (job == nullptr) return Outcome::fail(ErrorCode::executionError, "no bathtub of this channel yet");
    const nlohmann::json& d = job->result["dual_dirac"];
    if (d.is_null()) return Outcome::fail(ErrorCode::executionError, "the bathtub has no decomposition");
    // A missing figure answers not-a-number instead of failing the whole query.
    auto figure = [&](const char* key) { return d[key].is_null() ? std::string("9.91E+37") : scpi::formatNumber(d[key].get<double>()); };
    return Outcome::answer(figure("rj_ps") + "," + figure("dj_ps") + "," + figure("tj_ps") + "," + figure("eye_width_ps"));
  }
  // The channel's last jitter tolerance: its frequencies (Hz), the amplitude
  // it tolerated at each (UI, peak to peak), and 1 when every point passed
  // the template.
  const Job* lastJtol(const Call& call, std::optional<Outcome>& refused) {
    // On a channel refusal, or when the channel has no finished jitter tolerance, returns nullptr
    // and sets refused to the answer to send.
    if (auto r = channelRefused(call)) {
      refused = r;
      return nullptr;
    }
    const Job* job = lastResult(call, "jtol");
    if (job == nullptr) refused = Outcome::fail(ErrorCode::executionError, "no jitter tolerance of this channel yet");
    return job;
  }
  Outcome jtolColumn(const Call& call, const char* key) {
    std::optional<Outcome> refused;
    const Job* job = lastJtol(call, refused);
    if (job == nullptr) return *refused;
    std::vector<double> values;
    for (const auto& point : job->result["points"]) values.push_back(point[key].get<double>());
    return numbers(values);
  }
  Outcome jtolFrequencies(const Call& call) { return jtolColumn(call, "frequency_hz"); }
  Outcome jtolAmplitudes(const Call& call) { return jtolColumn(call, "tolerance_ui"); }
  Outcome jtolPasses(const Call& call) {
    std::optional<Outcome> refused;
    const Job* job = lastJtol(call, refused);
    if (job == nullptr) return *refused;
    return Outcome::answer(job->result["passes"].get<bool>() ? "1" : "0");
  }
  Outcome jobProgress(const Call& call) {
    if (auto refused = channelRefused(call)) return *refused;
    // Answers 1 when the channel has no running job. If several are running, the last one in
    // jobsOf's order gives the figure.
    double progress = 1;
    for (const Job* job : hub().jobsOf(board()))
      if (job->channel == channelOf(call) && job->state == JobState::running) progress = job->progress;
    return Outcome::answer(scpi::formatNumber(progress));
  }
  Outcome abort(const Call& call) {
    if (auto refused = parameterCount(call, 0)) return *refused;
    // Cancels only this connection's jobs, ignores what cancelJob returns, and forgets every id.
    for (std::uint64_t id : client_.jobs) hub().cancelJob(id);
    client_.jobs.clear();
    return Outcome::ok();
  }

  std::weak_ptr<ScpiClient> weak_;
  ScpiClient& client_;
};

}  // namespace

ScpiTables scpiTablesFor(const std::shared_ptr<ScpiClient>& client) {
  // The Tree is owned through a shared_ptr. Each non-empty handler is rewrapped so that it
  // captures that pointer, which keeps the raw this inside bind valid for as long as any handler
  // exists. Empty handlers stay empty, so the commands without a set or query form keep their
  // nullptr.
  auto tree = std::make_shared<Tree>(client);
  ScpiTables tables{tree->rows(), tree->instrument()};
  // Every handler keeps the tree alive.
  auto keep = [&tree](auto& handler) {
    if (handler) handler = [tree, inner = handler](auto&&... args) { return inner(args...); };
  };
  for (auto& row : tables.rows) {
    keep(row.set);
    keep(row.query);
  }
  keep(tables.instrument.identity);
  keep(tables.instrument.reset);
  keep(tables.instrument.operationsPending);
  keep(tables.instrument.whenOperationsComplete);
  return tables;
}

}  // namespace kxbertd
