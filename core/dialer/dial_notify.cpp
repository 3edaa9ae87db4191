// DialNotify: RasDialA's notification routine, with its state and error texts.
#include <array>
#include <cstdint>
#include <string>

#include "dialer/dialer.h"
#include "platform/log.h"
#include "routes/route_ports.h"

namespace landu {
namespace {

constexpr std::uint32_t kConnected = 8192;  // RASCS_Connected

struct StateRow {
  std::uint32_t state;
  const char* text;
  bool restarts_counter;  // ProgressSeconds back to 0
};

// The states the login window reports; any other state changes nothing.
constexpr std::array<StateRow, 9> kStateRows{{
    {0, "正在打开端口...", true},  // RASCS_OpenPort
    {1, "端口已打开。", true},  // RASCS_PortOpened
    {2, "正在测试该线路登陆模式", true},  // RASCS_ConnectDevice
    {3, "已经连接网桥服务器，准备验证身份...", true},  // RASCS_DeviceConnected
    {5, "正在连接网桥服务器...", true},  // RASCS_Authenticate
    {14, "身份验证通过。", true},  // RASCS_Authenticated
    {4099, "用户名和密码错误。", false},  // RASCS_PasswordExpired
    {8192, "连接已成功建立。", true},  // RASCS_Connected
    {8193, "连接已断开。", false},  // RASCS_Disconnected
}};

struct ErrorRow {
  std::uint32_t code;
  const char* text;
};

// Several texts point the user to the other mode or to choosing a line by
// hand; the punctuation (ASCII or full-width) is part of each text.
constexpr std::array<ErrorRow, 35> kErrorRows{{
    {600, "某操作处于挂起状态。"},
    {601, "检测到一个无效端口句柄。"},
    {602, "指定的端口已经打开。"},
    {603, "呼叫方缓冲区太小。"},
    {604, "指定了错误的信息。"},
    {605, "无法设置端口信息。"},
    {606, "端口未连接,切换模式或请重启电脑再试"},
    {609, "选错线路或上级网络问题,尝试手工选择"},
    {619, "端口被占,请切换模式并手工选择不同线路.若无效则需重启电脑和路由"},
    {628, "连接被网桥或者用户关闭.若是其他宽带用户,尝试选择不同的用户类型和模式"},
    {633, "电脑端口被占用,重起电脑和路由后再试"},
    {651, "您网络因防火墙无法连接,尝试切换模式"},
    {678, "此模式无响应,请切换模式或手工选择线路非电信联通用户因出口不固定,需手工选择"},
    {691, "账号无效或密码输入错误，也可能在线、过期。请点下方的账户管理察看具体原因"},
    {692, "您的上级网络出口故障.启动电脑后再试"},
    {718, "防火墙阻挡,请尝试切换线路和模式一二"},
    {719, "连接被网桥终止,请手工选择其他线路"},
    {720, "操作系统可能被破坏,在开始-运行里输入netsh winsock reset回车后重启电脑修复"},
    {721, "该线路需重启电脑在模式二下使用。也可手选其他线路.若有杀毒杀毒防火墙请关闭"},
    {734, "切换到不同模式或启动电脑后再试"},
    {735, "请求被服务器拒绝，手工选择其他组"},
    {736, "终止了控制协议，请手工选择其他线路"},
    {741, "本地计算机不支持所需的数据加密类型。"},
    {742, "网桥服务器不支持所需的数据加密类型。"},
    {743, "网桥服务器要求数据加密。"},
    {768, "由于数据加密失败，导致连接尝试失败。"},
    {769, "没找到服务器。请尝试手工选择连接"},
    {770, "网桥服务器拒绝连接尝试。"},
    {771, "由于网络忙，导致连接尝试失败。"},
    {788, "安全层无法与网桥服务器协商兼容参数"},
    {789, "第一次使用模式二,需重启电脑再连接。如果仍使用模式一,请选择其他不同的线路"},
    {800, "当前线路不支持模式一,并且需要重启电脑才可使用模式二.请尝试手工选择其他线路"},
    {806, "上级防火墙阻挡,尝试切换模式和不同线路,其他线路用户因出口不固定,需手工选择"},
    {807, "807防火墙阻挡,尝试切换模式和不同线路,其他线路的用户因出口不固定,需手工选择"},
    {809, "809防火墙阻挡,尝试切换模式和不同线路,其他线路的用户因出口不固定,需手工选择"},
}};

// For codes without a text of their own; the code follows with no space.
constexpr char kDefaultErrorText[] =
    "您网络或路由有问题,需要修复,可尝试重起电脑、路由并切换模式.错误代码";

const StateRow* FindState(std::uint32_t state) {
  for (const StateRow& row : kStateRows) {
    if (row.state == state) return &row;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> DialStateText(std::uint32_t state) {
  const StateRow* row = FindState(state);
  if (row == nullptr) return std::nullopt;
  return std::string(row->text);
}

std::string DialErrorText(std::uint32_t error) {
  for (const ErrorRow& row : kErrorRows) {
    if (row.code == error) return row.text;
  }
  return kDefaultErrorText + std::to_string(error);
}

DialNotify::DialNotify(ClientState& state, RasPort& ras, RasTeardown& teardown)
    : state_(state), ras_(ras), teardown_(teardown) {}

std::uint32_t DialNotify::BeginDial() {
  std::lock_guard<std::mutex> lock(dial_mutex_);
  // Even numbers from 2 on: 0 stands for "no dial", and the odd numbers mark
  // a retired one (RetireDial).
  current_dial_ = (current_dial_ | 1) + 1;
  return current_dial_;
}

void DialNotify::RetireDial() {
  std::lock_guard<std::mutex> lock(dial_mutex_);
  // An odd number no dial carries: every report from now on is an earlier
  // dial's.
  if (current_dial_ % 2 == 0) ++current_dial_;
}

std::uint32_t DialNotify::CurrentDial() {
  std::lock_guard<std::mutex> lock(dial_mutex_);
  return current_dial_ % 2 == 0 ? current_dial_ : 0;
}

// Returns promptly: a hang-up takes effect only once the notifier has
// returned, so the failure's hang-up and the wait for the connection to go
// run on a thread of their own.
void DialNotify::OnDialEvent(std::uint32_t dial, std::uint32_t state, std::uint32_t error) {
  std::lock_guard<std::mutex> lock(dial_mutex_);
  if (dial != current_dial_) {
    Log("dial: state ", state, " of an earlier dial, ignored");
    return;
  }
  Log("dial: state ", state, error != 0 ? ", error " + std::to_string(error) : std::string());
  ApplyState(state);
  if (error == 0) return;
  FailDial(error);
}

void DialNotify::ApplyDialError(std::uint32_t error) {
  if (error == 0) return;
  std::lock_guard<std::mutex> lock(dial_mutex_);
  FailDial(error);
}

// The state's row and, on the first RASCS_Connected since the login window
// last took the connection over, the hand-over signal: one change, so the
// window never sees the connection without its text or the reverse.
void DialNotify::ApplyState(std::uint32_t state) {
  const StateRow* row = FindState(state);
  if (row == nullptr) return;
  state_.dial.Update([row](DialProgress::Values& values) {
    values.status_text = row->text;
    if (row->restarts_counter) values.progress_seconds = 0;
    if (row->state == kConnected && values.connected != 1) {
      values.dialing = 0;
      values.connected = 1;
    }
  });
}

// A failed dial leaves no entry and no connection behind, only the reason.
// The tear-down is registered under the dial lock: a login made right after
// finds it under way and waits for the connection to go before it dials.
void DialNotify::FailDial(std::uint32_t error) {
  ras_.DeleteEntry(kPhonebookEntryName);
  const std::string text = DialErrorText(error);
  state_.dial.Update([&text](DialProgress::Values& values) {
    values.dialing = 0;
    values.status_text = text;
  });
  const std::uint32_t handle = state_.conn_handle.load();
  Log("dial: failed, error ", error, " \"", text, "\": entry deleted, hang-up of ", handle);
  teardown_.HangUp(handle);
}

}  // namespace landu
