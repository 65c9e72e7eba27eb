// The `netstat` command. The stack's tables are walked under lwIP's core lock and formatted into
// one text, which is printed after the lock is released: printing may block on the shell's pipe,
// and the stack must not wait for a slow terminal.
#include "network/netstat_cli.h"

#include <stdio.h>

#include "cli/args.h"
#include "lwip/ip_addr.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/stats.h"
#include "lwip/tcp.h"
#include "lwip/tcpip.h"
#include "lwip/udp.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_string.h"
#include "quor/core/quor_thread.h"

// -s shows every pool lwIP has in this configuration.
static_assert(MEMP_MAX == 16, "netstat -s lists the stack's 16 memory pools");

namespace {

// The refresh period of -c; wait_for_refresh splits it into ten checks of kStopCheckMs.
constexpr uint32_t kRefreshMs = 1000;
// How often a waiting refresh looks for Ctrl-C or a lost connection.
constexpr uint32_t kStopCheckMs = 100;

// Indexed by lwIP's tcp_state value, CLOSED (0) to TIME-WAIT (10), so the order must follow that
// enum.
const char* const kStateNames[] = {"CLOSED",     "LISTEN",     "SYN-SENT",   "SYN-RECEIVED",
                                   "ESTABLISHED", "FIN-WAIT-1", "FIN-WAIT-2", "CLOSE-WAIT",
                                   "CLOSING",    "LAST-ACK",   "TIME-WAIT"};

// Any value past the table, such as 11, gives "UNKNOWN" instead of reading beyond the array.
const char* state_name(unsigned state) {
  return state < sizeof(kStateNames) / sizeof(kStateNames[0]) ? kStateNames[state] : "UNKNOWN";
}

void print_usage() {
  printf("Usage: netstat [options]\r\n");
  printf("Print network stack state.\r\n");
  printf("Options:\r\n");
  printf("  -c, --continuous    Continuous output mode (refresh every 1s)\r\n");
  printf("  -s, --stats         Show lwIP buffer statistics\r\n");
  printf("  -h, --help          Show this help message\r\n");
}

// "address:port"; "*" for an absent or all-zero address, "*" for port 0.
struct Endpoint {
  // Room for the address text plus a colon and a port of up to five digits.
  char text[IP6ADDR_STRLEN_MAX + 8];
};

// A null or all-zero address with port 0 gives "*:*"; fe80::1 with port 5353 gives "fe80::1:5353".
Endpoint endpoint(const ip_addr_t* address, u16_t port) {
  char host[IP6ADDR_STRLEN_MAX];
  if (address == nullptr || ip_addr_isany(address)) {
    snprintf(host, sizeof(host), "*");
  } else {
    ipaddr_ntoa_r(address, host, sizeof(host));
  }
  Endpoint result;
  if (port == 0) {
    snprintf(result.text, sizeof(result.text), "%s:*", host);
  } else {
    snprintf(result.text, sizeof(result.text), "%s:%hu", host, port);
  }
  return result;
}

// Sums TCP_TCPLEN over the chain, so a SYN or FIN counts as one byte besides the data.
unsigned long segments_length(const tcp_seg* segment) {
  unsigned long length = 0;
  for (; segment != nullptr; segment = segment->next) length += TCP_TCPLEN(segment);
  return length;
}

// A listening block shows pending accepts as Recv-Q and no peer; a closed one shows zeros and
// "*:*"; others show refused data as Recv-Q and unsent plus unacknowledged bytes as Send-Q.
void format_tcp(QuorString* out, const tcp_pcb* pcb) {
  unsigned long receive_queue = 0;
  unsigned long send_queue = 0;
  const ip_addr_t* foreign = nullptr;
  u16_t foreign_port = 0;
  if (pcb->state == LISTEN) {
    receive_queue = reinterpret_cast<const tcp_pcb_listen*>(pcb)->accepts_pending;
  } else if (pcb->state != CLOSED) {
    receive_queue = pcb->refused_data ? pcb->refused_data->tot_len : 0;
    send_queue = segments_length(pcb->unsent) + segments_length(pcb->unacked);
    foreign = &pcb->remote_ip;
    foreign_port = pcb->remote_port;
  }
  // \033[0K clears the rest of the line, so in continuous mode a shorter row leaves nothing of the
  // previous refresh.
  quor_string_cat_printf(out, "TCP    %-6lu %-6lu %-22s %-22s %s\033[0K\r\n", receive_queue,
                         send_queue, endpoint(&pcb->local_ip, pcb->local_port).text,
                         endpoint(foreign, foreign_port).text, state_name(pcb->state));
}

// Every TCP control block of the four lists (listening, bound, active, time-wait), then every
// UDP one. Holds the core lock.
void format_connections(QuorString* out) {
  LOCK_TCPIP_CORE();
  // tcp_pcb_lists holds the address of each list head, so each entry is dereferenced twice to
  // reach its first block.
  for (struct tcp_pcb** const* list = tcp_pcb_lists; list != tcp_pcb_lists + NUM_TCP_PCB_LISTS;
       ++list) {
    for (const tcp_pcb* pcb = **list; pcb != nullptr; pcb = pcb->next) format_tcp(out, pcb);
  }
  for (const udp_pcb* pcb = udp_pcbs; pcb != nullptr; pcb = pcb->next) {
    // UDP keeps no queues or state here, so both queue columns are 0 and the State column is left
    // out.
    quor_string_cat_printf(out, "UDP    %-6lu %-6lu %-22s %-22s\033[0K\r\n", 0ul, 0ul,
                           endpoint(&pcb->local_ip, pcb->local_port).text,
                           endpoint(&pcb->remote_ip, pcb->remote_port).text);
  }
  UNLOCK_TCPIP_CORE();
}

void format_pools(QuorString* out) {
  LOCK_TCPIP_CORE();
  for (size_t i = 0; i < MEMP_MAX; ++i) {
    const stats_mem* pool = lwip_stats.memp[i];
    // Whole percent, rounded down: 3 used of 8 gives 37; a pool with no slots shows 0 instead of
    // dividing by zero.
    const unsigned long utilisation = pool->avail == 0 ? 0 : pool->used * 100ul / pool->avail;
    quor_string_cat_printf(out, "%-20s %6u %6u %9u %6hu %6lu\033[0K\r\n", pool->name,
                           static_cast<unsigned>(pool->used), static_cast<unsigned>(pool->avail),
                           static_cast<unsigned>(pool->max), static_cast<unsigned short>(pool->err),
                           utilisation);
  }
  UNLOCK_TCPIP_CORE();
}

// The header is printed straight away; the rows are gathered under the lock into `text` and
// printed only after it is released.
void print_state(bool pools) {
  QuorString* text = quor_string_alloc();
  if (pools) {
    printf("%-20s %6s %6s %9s %6s %6s\033[0K\r\n", "Pool", "Used", "Total", "Watermark", "Errors",
           "%Util");
    format_pools(text);
  } else {
    printf("%-6s %-6s %-6s %-22s %-22s %s\033[0K\r\n", "Proto", "Recv-Q", "Send-Q",
           "Local Address", "Foreign Address", "State");
    format_connections(text);
  }
  printf("%s", quor_string_get_cstr(text));
  quor_string_free(text);
}

// Waits one refresh period; true when the user typed Ctrl-C or the connection went away.
bool wait_for_refresh(PipeSide* pipe) {
  // Ten 100 ms steps, so Ctrl-C or a hang-up ends the wait within about a tenth of a second.
  for (uint32_t waited = 0; waited < kRefreshMs; waited += kStopCheckMs) {
    quor_delay_ms(kStopCheckMs);
    if (cli_is_pipe_broken_or_is_etx_next_char(pipe)) return true;
  }
  return false;
}

}  // namespace

extern "C" void netstat_cli_command(PipeSide* pipe, QuorString* args, void* /*context*/) {
  bool continuous = false;
  bool pools = false;
  QuorString* word = quor_string_alloc();
  // Options may come in any order; -h or an unknown word prints the usage and returns at once, so
  // words after it have no effect.
  while (args_read_string_and_trim(args, word)) {
    if (quor_string_equal_str(word, "-c") || quor_string_equal_str(word, "--continuous")) {
      continuous = true;
    } else if (quor_string_equal_str(word, "-s") || quor_string_equal_str(word, "--stats")) {
      pools = true;
    } else if (quor_string_equal_str(word, "-h") || quor_string_equal_str(word, "--help")) {
      print_usage();
      quor_string_free(word);
      return;
    } else {
      printf("Unknown argument: %s\r\n", quor_string_get_cstr(word));
      print_usage();
      quor_string_free(word);
      return;
    }
  }
  quor_string_free(word);

  if (!continuous) {
    print_state(pools);
    return;
  }
  // Each refresh homes the cursor, redraws over the old output, clears whatever the previous,
  // longer output left below, then flushes so it shows before the wait.
  while (!cli_is_pipe_broken_or_is_etx_next_char(pipe)) {
    printf("\033[1;1H");
    print_state(pools);
    printf("\033[0J");
    quor_thread_stdout_flush();
    if (wait_for_refresh(pipe)) break;
  }
}
