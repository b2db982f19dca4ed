/* mbpeer: an independent Modbus server for the tests, built on libmodbus.
 *
 *   mbpeer [--addr 127.0.0.N] [--port P] [options]        Modbus/TCP
 *   mbpeer --rtu TTY-PATH --unit U [options]              Modbus RTU, 9600 8N1
 *   mbpeer --fd N [options]        Modbus/TCP on an inherited connected socket
 *
 * Options:
 *   --response-timeout-ms N   libmodbus response time-out (default 50); it
 *                             sleeps this long before some exception replies
 *   --reg-start A --reg-count N   holding and input registers mapped
 *                             (default 0x1000, 0x1000)
 *   --bit-count N             coils and discrete inputs from 0 (default 4096)
 *   --set holding|input|coil|discrete ADDR VALUE   initial value (repeatable)
 *   --set-float holding|input ADDR VALUE   a float in two registers from
 *                             ADDR, encoded by modbus_set_float (repeatable)
 *   --log-requests            print "req <hex bytes>" per request on stdout
 *
 * Input and holding register 0x1002 start as 0x3385. Prints "ready <port>"
 * (TCP), "ready <path>" (RTU) or "ready fd <N>" once it serves; TCP connections
 * are served one after the other. Runs until killed, or with --fd until the
 * peer closes the socket. */
#include <errno.h>
#include <modbus.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

struct preset {
  char bank;
  long addr;
  long value;
};

static int usage(void) {
  fprintf(stderr,
          "usage: mbpeer [--addr A] [--port P] | --rtu PATH --unit U | --fd N\n"
          "       [--response-timeout-ms N] [--reg-start A] [--reg-count N] [--bit-count N]\n"
          "       [--set holding|input|coil|discrete ADDR VALUE]...\n"
          "       [--set-float holding|input ADDR VALUE]... [--log-requests]\n");
  return 2;
}

static int number(const char *s, long max, long *out) {
  char *end = NULL;
  long v;
  errno = 0;
  v = strtol(s, &end, 0);
  if (errno || end == s || *end != '\0' || v < 0 || v > max) return 0;
  *out = v;
  return 1;
}

static void log_request(const uint8_t *q, int n) {
  int i;
  printf("req");
  for (i = 0; i < n; i++) printf(" %02X", q[i]);
  printf("\n");
  fflush(stdout);
}

static int apply(modbus_mapping_t *map, const struct preset *p) {
  long i;
  switch (p->bank) {
    case 'h':
      i = p->addr - map->start_registers;
      if (i < 0 || i >= map->nb_registers) return 0;
      map->tab_registers[i] = (uint16_t)p->value;
      return 1;
    case 'i':
      i = p->addr - map->start_input_registers;
      if (i < 0 || i >= map->nb_input_registers) return 0;
      map->tab_input_registers[i] = (uint16_t)p->value;
      return 1;
    case 'c':
      i = p->addr - map->start_bits;
      if (i < 0 || i >= map->nb_bits) return 0;
      map->tab_bits[i] = p->value ? 1 : 0;
      return 1;
    default:
      i = p->addr - map->start_input_bits;
      if (i < 0 || i >= map->nb_input_bits) return 0;
      map->tab_input_bits[i] = p->value ? 1 : 0;
      return 1;
  }
}

/* Serves requests on a connected context until the peer goes away. */
static void serve(modbus_t *ctx, modbus_mapping_t *map, int log_requests, int rtu) {
  uint8_t query[MODBUS_MAX_ADU_LENGTH];
  for (;;) {
    int rc = modbus_receive(ctx, query);
    if (rc == 0) continue; /* another unit's request */
    if (rc < 0) {
      /* A bad frame on a serial line: keep listening. */
      if (rtu && (errno == EMBBADCRC || errno == EMBBADDATA || errno == EMBBADSLAVE || errno == ETIMEDOUT))
        continue;
      return;
    }
    if (log_requests) log_request(query, rc);
    if (modbus_reply(ctx, query, rc, map) < 0 && !rtu) return;
  }
}

int main(int argc, char **argv) {
  const char *addr = "127.0.0.1";
  const char *rtu_path = NULL;
  long port = 0, unit = 1, fd = -1, timeout_ms = 50, reg_start = 0x1000, reg_count = 0x1000, bit_count = 4096;
  int log_requests = 0;
  struct preset presets[64];
  int npresets = 0;
  int i;
  modbus_t *ctx;
  modbus_mapping_t *map;

  presets[npresets++] = (struct preset){'h', 0x1002, 0x3385};
  presets[npresets++] = (struct preset){'i', 0x1002, 0x3385};
  for (i = 1; i < argc; i++) {
    const char *a = argv[i];
    const char *v = i + 1 < argc ? argv[i + 1] : NULL;
    if (strcmp(a, "--log-requests") == 0) {
      log_requests = 1;
      continue;
    }
    if (!v) return usage();
    i++;
    if (strcmp(a, "--addr") == 0) addr = v;
    else if (strcmp(a, "--port") == 0) { if (!number(v, 65535, &port)) return usage(); }
    else if (strcmp(a, "--rtu") == 0) rtu_path = v;
    else if (strcmp(a, "--fd") == 0) { if (!number(v, 1 << 20, &fd)) return usage(); }
    else if (strcmp(a, "--unit") == 0) { if (!number(v, 247, &unit)) return usage(); }
    else if (strcmp(a, "--response-timeout-ms") == 0) { if (!number(v, 60000, &timeout_ms)) return usage(); }
    else if (strcmp(a, "--reg-start") == 0) { if (!number(v, 65535, &reg_start)) return usage(); }
    else if (strcmp(a, "--reg-count") == 0) { if (!number(v, 65536, &reg_count)) return usage(); }
    else if (strcmp(a, "--bit-count") == 0) { if (!number(v, 65536, &bit_count)) return usage(); }
    else if (strcmp(a, "--set") == 0) {
      struct preset p;
      if (i + 2 >= argc || npresets == 64) return usage();
      if (strcmp(v, "holding") == 0) p.bank = 'h';
      else if (strcmp(v, "input") == 0) p.bank = 'i';
      else if (strcmp(v, "coil") == 0) p.bank = 'c';
      else if (strcmp(v, "discrete") == 0) p.bank = 'd';
      else return usage();
      if (!number(argv[i + 1], 65535, &p.addr) || !number(argv[i + 2], 65535, &p.value)) return usage();
      presets[npresets++] = p;
      i += 2;
    } else if (strcmp(a, "--set-float") == 0) {
      /* Two word presets, in the order libmodbus puts the float. */
      struct preset p;
      uint16_t words[2];
      char *end = NULL;
      float f;
      if (i + 2 >= argc || npresets > 62) return usage();
      if (strcmp(v, "holding") == 0) p.bank = 'h';
      else if (strcmp(v, "input") == 0) p.bank = 'i';
      else return usage();
      if (!number(argv[i + 1], 65534, &p.addr)) return usage();
      f = strtof(argv[i + 2], &end);
      if (end == argv[i + 2] || *end != '\0') return usage();
      modbus_set_float(f, words);
      p.value = words[0];
      presets[npresets++] = p;
      p.addr += 1;
      p.value = words[1];
      presets[npresets++] = p;
      i += 2;
    } else {
      return usage();
    }
  }
  if (reg_start + reg_count > 65536) return usage();
  if (!rtu_path && fd < 0 && strncmp(addr, "127.", 4) != 0) {
    fprintf(stderr, "mbpeer: binds loopback addresses only\n");
    return 2;
  }

  signal(SIGPIPE, SIG_IGN);
  map = modbus_mapping_new_start_address(0, (unsigned)bit_count, 0, (unsigned)bit_count,
                                         (unsigned)reg_start, (unsigned)reg_count,
                                         (unsigned)reg_start, (unsigned)reg_count);
  if (!map) {
    fprintf(stderr, "mbpeer: mapping: %s\n", modbus_strerror(errno));
    return 1;
  }
  for (i = 0; i < npresets; i++) {
    /* The default id stays out when the registers are mapped elsewhere. */
    if (!apply(map, &presets[i]) && i >= 2) {
      fprintf(stderr, "mbpeer: --set address 0x%lX is not mapped\n", presets[i].addr);
      return 2;
    }
  }

  if (fd >= 0) {
    /* A device that opened the connection itself: serve the socket handed in. */
    ctx = modbus_new_tcp("127.0.0.1", 0);
    if (!ctx || modbus_set_socket(ctx, (int)fd) < 0) {
      fprintf(stderr, "mbpeer: fd: %s\n", modbus_strerror(errno));
      return 1;
    }
    printf("ready fd %ld\n", fd);
    fflush(stdout);
    serve(ctx, map, log_requests, 0);
    close((int)fd);
    modbus_free(ctx);
    modbus_mapping_free(map);
    return 0;
  }

  if (rtu_path) {
    ctx = modbus_new_rtu(rtu_path, 9600, 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, (int)unit) < 0) {
      fprintf(stderr, "mbpeer: rtu: %s\n", modbus_strerror(errno));
      return 1;
    }
    modbus_set_response_timeout(ctx, (uint32_t)(timeout_ms / 1000), (uint32_t)(timeout_ms % 1000) * 1000);
    if (modbus_connect(ctx) < 0) {
      fprintf(stderr, "mbpeer: %s: %s\n", rtu_path, modbus_strerror(errno));
      return 1;
    }
    printf("ready %s\n", rtu_path);
    fflush(stdout);
    serve(ctx, map, log_requests, 1);
    modbus_close(ctx);
    modbus_free(ctx);
    modbus_mapping_free(map);
    return 0;
  }

  {
    int server;
    struct sockaddr_in sa;
    socklen_t sl = sizeof sa;
    ctx = modbus_new_tcp(addr, (int)port);
    if (!ctx) {
      fprintf(stderr, "mbpeer: %s\n", modbus_strerror(errno));
      return 1;
    }
    modbus_set_response_timeout(ctx, (uint32_t)(timeout_ms / 1000), (uint32_t)(timeout_ms % 1000) * 1000);
    server = modbus_tcp_listen(ctx, 4);
    if (server < 0) {
      fprintf(stderr, "mbpeer: listen %s:%ld: %s\n", addr, port, modbus_strerror(errno));
      return 1;
    }
    if (getsockname(server, (struct sockaddr *)&sa, &sl) < 0) return 1;
    printf("ready %u\n", (unsigned)ntohs(sa.sin_port));
    fflush(stdout);
    for (;;) {
      if (modbus_tcp_accept(ctx, &server) < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        break;
      }
      serve(ctx, map, log_requests, 0);
      modbus_close(ctx);
    }
    close(server);
    modbus_free(ctx);
    modbus_mapping_free(map);
  }
  return 1;
}
