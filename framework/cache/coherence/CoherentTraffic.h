// The coherence of the cache engine: snoops from downstream, debug accesses, the coherent
// reads (ReadOnce to ReadUnique, MakeInvalid, MakeUnique, the coherent miss path) and the
// coherent writes (the WriteUnique family, WriteBack, WriteClean). An object over the engine's
// state and its line traffic, which it is handed; it owns its counters and the line buffers of
// the snoops it serves.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "framework/cache/traffic/LineTraffic.h"

namespace cache {

class coherent_traffic {
  public:
    coherent_traffic(engine_state& state, line_traffic& traffic) : state(state), traffic(traffic) {}
    coherent_traffic(const coherent_traffic&) = delete;
    coherent_traffic& operator=(const coherent_traffic&) = delete;

    // The lines and records it works on, and the traffic it sends them with.
    engine_state& state;
    line_traffic& traffic;

    // ---- coherent reads, MakeInvalid/MakeUnique and the coherent miss path ----

    // The operations a shared read uses: towards the peers and downstream when its miss
    // allocates, and when it does not.
    struct read_operations {
        uint32_t miss_snoop, miss_fill, peer_snoop, downstream;
    };
    // What a failed miss left for the request: each 8-byte beat's response of a failed
    // downstream fill (the bytes stay in the allocated entry), or none when the peers failed.
    struct miss_outcome {
        uint8_t beat_responses[kMaxLineLength >> 3];
        bool peers_failed = false;
    };
    // The counters of the coherent handlers.
    struct coherent_statistics {
        uint32_t reads_from_peers = 0;      // forwarded reads a peer answered with data
        uint32_t linefills_from_peers = 0;  // misses whose line a peer supplied
        uint32_t upgrades_sent = 0;         // CleanUnique of a line a peer passed shared
        uint32_t miss_restarts = 0;         // the line was taken during its upgrade
        uint32_t read_unique_hits_unique = 0;
        uint32_t read_unique_hits_shared_dirty = 0;
        uint32_t read_unique_hits_dirty_snooped = 0;
        uint32_t read_unique_hits_shared_clean = 0;
        uint32_t read_unique_misses_unique_snooped = 0;
        uint32_t read_unique_misses_dirty_snooped = 0;
        uint32_t read_unique_misses_clean_snooped = 0;
        uint32_t read_unique_misses_from_downstream = 0;
        uint32_t read_unique_restarts = 0;  // the hit line changed while the peers were asked
    };
    coherent_statistics coherent_stats;
    // The scratch lines of the reads, snoops and writes that pass a line through without
    // holding it.
    record_pool<line_buffer_record> line_buffers;

    // ReadOnce, ReadClean, ReadShared and ReadNotSharedDirty: a hit is served here (the line
    // gives up its unique state when `loses_unique`), an allocating miss goes through the
    // coherent miss path, anything else asks the peers and then goes on downstream.
    pv::Tx_Result read_shared_family(transaction_context& c, const read_operations& operations,
                                     bool loses_unique);
    // ReadUnique: the requester takes the line and this cache keeps no copy.
    pv::Tx_Result read_unique(transaction_context& c);
    // MakeInvalid and MakeUnique: the cache's copy is dropped unwritten, the peers' copies are
    // invalidated, and the request goes on unless the domain ends here.
    pv::Tx_Result make_invalid(transaction_context& c);
    // The coherent miss path: a victim of the request's set (written back when dirty), the line
    // from the peers (snooped with `snoop_operation`, their data straight into the entry) or
    // else from downstream (`fill_operation`; ReadNoSnoop for non-shareable data). With
    // `make_unique`, a line a peer passed shared is upgraded with a CleanUnique; a line lost
    // during the upgrade restarts the miss. OK: the line is installed in c.entry.
    pv::Tx_Result handle_miss(transaction_context& c, uint32_t snoop_operation,
                              uint32_t fill_operation, bool make_unique, miss_outcome& outcome);
    // A dataless request of the engine's own for the context's line (CleanUnique, MakeInvalid,
    // MakeUnique), converted where the coherency domain ends. `sent` is false, and the answer
    // OK, when nothing is to be sent.
    pv::Tx_Result send_line_request(transaction_context& c, uint32_t operation, bool& sent);
    // The response word the requester sees (attributes 0).
    static void set_requester_response(transaction_context& c, uint8_t flags);

    // A shared read of the line held in c.entry: the line gives up its unique state when
    // `loses_unique`, the data is copied and the requester told what the line was.
    pv::Tx_Result complete_shared_read_hit(transaction_context& c, bool loses_unique);

    // ---- the coherent writes (WriteUnique family, WriteBack, WriteClean) ----
    coherent_write_statistics write_stats;
    // A WriteBack or WriteClean hitting a line here: the line becomes dirty; one that was
    // unique or dirty here is reported (verbosity 2) and marked, unless the lookup marked it.
    void write_back_hit_state(transaction_context& c);

    // ---- snoops from downstream and debug accesses ----

    // Counters of the snoops from downstream, by what advances them.
    struct snoop_statistics {
        uint32_t arrivals[9] = {};  // by operation: ReadOnce .. ReadUnique, MakeInvalid
        uint32_t read_hits = 0;     // ReadOnce, ReadClean, ReadShared, ReadNotSharedDirty
        uint32_t read_misses = 0;
        uint32_t reads_served_from_upstream = 0;  // read and DebugRead snoops
        // ReadUnique, CleanShared, CleanInvalid (index operation - ReadUnique): hit on a dirty
        // line, on a clean line, miss.
        uint32_t hit_dirty[3] = {};
        uint32_t hit_clean[3] = {};
        uint32_t misses[3] = {};
        uint32_t refused = 0;  // answered with an error before any lookup
        // Debug reads from upstream answered with a peer's data.
        uint32_t debug_reads_served_by_peers = 0;
    };
    snoop_statistics snoop_stats;

    // A snoop arriving on downstream port `port`: served one at a time in arrival order, after
    // any write-back of the same line this cache has on its way down. Writes the response word;
    // OK, or ABORT for the port to mark as an error.
    pv::Tx_Result handle_downstream_snoop(uint32_t port, ACE::SnoopRequest& request);
    // Debug accesses from upstream: they see the newest copy wherever it is (here, a peer, data
    // on its way down, below) and change no state, counter or hazard record.
    pv::Tx_Result debug_read(transaction_context& c);
    pv::Tx_Result debug_write(transaction_context& c);

    // The coherent writes' handlers.
    pv::Tx_Result write_unique_family(transaction_context& c);
    pv::Tx_Result write_back_from_upstream(transaction_context& c);
    pv::Tx_Result write_clean_from_upstream(transaction_context& c);

  private:
    // A shared read that is not allocated here: the peers first (Normal memory), then
    // downstream as `operations.downstream`.
    pv::Tx_Result forward_shared_read(transaction_context& c, const read_operations& operations);
    // The context's access, as re-typed, sent on with its conversion where the domain ends.
    pv::Tx_Result forward_converted(transaction_context& c);
    // A read whose miss path failed, answered from what the fill left.
    pv::Tx_Result complete_failed_miss(transaction_context& c, pv::Tx_Result result,
                                       const miss_outcome& outcome);
    // The peers of the context's line snooped with `operation` on behalf of `originating`, their
    // data into `data` and, when `tags` is given, their tags into the line's tag bytes there
    // (0 when no peer passed them); the merged flags, the fan-out's answer in `result`.
    uint8_t snoop_line_into(transaction_context& c, uint32_t operation, uint32_t originating,
                            uint8_t* data, pv::Tx_Result& result, uint8_t* tags = nullptr);
    // The context's bytes of `entry`'s line copied to the requester under its tag operation,
    // every beat answered; `moved` false when the operation refused (nothing copied, every
    // beat ABORT). The operation's answer.
    pv::Tx_Result hand_line_over(transaction_context& c, uint32_t entry, bool& moved);
    void write_read_unique_report(const transaction_context& c, bool dirty);
    pv::Tx_Result dispatch_snoop(transaction_context& c, ACE::SnoopRequest& s);
    // The line of the snoop, with the other-world dirty check and the shareability check that
    // may suppress the hit.
    void lookup_snoop(transaction_context& c, const ACE::SnoopRequest& s);
    pv::Tx_Result snoop_read(transaction_context& c, ACE::SnoopRequest& s, bool share);
    pv::Tx_Result snoop_unique_or_clean(transaction_context& c, ACE::SnoopRequest& s, bool& hit,
                                        bool& dirty);
    pv::Tx_Result snoop_make_invalid(transaction_context& c, ACE::SnoopRequest& s);
    pv::Tx_Result debug_read_snoop(transaction_context& c, ACE::SnoopRequest& s);
    pv::Tx_Result debug_write_snoop(transaction_context& c, ACE::SnoopRequest& s);
    // The snooped bytes of the context's entry into the snoop's buffer, with the after-read
    // trace, and with their tags when the snoop carries a metadata handler: ABORT,
    // and nothing copied, when the handler refuses them.
    pv::Tx_Result copy_entry_to_snoop(const transaction_context& c, ACE::SnoopRequest& s);
    // The bytes of a debug write into every in-flight buffer and phantom copy of its line.
    void debug_write_copies(const transaction_context& c, const uint8_t* data);
    // A shared line hit by a coherent write: its peers' copies invalidated, ownership taken
    // below. False when the line changed meanwhile (the caller looks it up again); a refused
    // ownership leaves the line shared, its answer in `refused`.
    bool make_hit_line_unique(transaction_context& c, pv::Tx_Result& refused);
    // A coherent write that does not allocate: a peer's dirty copy collected first.
    pv::Tx_Result write_unique_without_allocation(transaction_context& c);
    // The request's bytes into the context's entry; the line becomes dirty.
    pv::Tx_Result write_into_entry(transaction_context& c);
    // The snoop-response report of a coherent write (verbosity 2).
    void write_coherent_write_report(const transaction_context& c, bool unique_claimed);
};

}  // namespace cache
