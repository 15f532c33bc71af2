/*
 * Plays the broadcast centre for the CBSP link: requests are filled in as libosmocore's decoded
 * structures, encoded and written to the caller's socket, and answers come back as a bare message
 * type. Both request builders end in the same send helper, which takes over the structure they
 * allocated. Allocations start from one talloc context created on first use. The partly read
 * message is kept in a single static for whichever descriptor is passed, so one link has to be
 * read to a message boundary before another is read.
 */
#include "cb_cbsp_peer.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <osmocom/core/msgb.h>
#include <osmocom/core/talloc.h>
#include <osmocom/gsm/cbsp.h>
#include <osmocom/gsm/gsm_utils.h>

static void* g_ctx;
static struct msgb* g_partial;   // a message read in part, kept between calls

static void* ctx(void)
{
    if (g_ctx == NULL) { g_ctx = talloc_named_const(NULL, 0, "cbsp_peer"); }
    return g_ctx;
}

// Initialises the list head itself, so it fits one cell per message: a second call on the same
// list would drop the first cell.
static void add_cell(struct osmo_cbsp_cell_list* list, uint16_t lac, uint16_t ci)
{
    struct osmo_cbsp_cell_ent* cell = talloc_zero(ctx(), struct osmo_cbsp_cell_ent);
    list->id_discr = CELL_IDENT_LAC_AND_CI;
    INIT_LLIST_HEAD(&list->list);
    cell->cell_id.lac_and_ci.lac = lac;
    cell->cell_id.lac_and_ci.ci = ci;
    llist_add_tail(&cell->list, &list->list);
}

// Takes ownership of `d` and frees it on success and failure alike, so callers must not touch it
// afterwards. A short write counts as failure and the rest is not retried.
static int send_decoded(int fd, struct osmo_cbsp_decoded* d)
{
    struct msgb* m = osmo_cbsp_encode(ctx(), d);
    int rc = -1;
    if (m != NULL) {
        rc = write(fd, msgb_data(m), msgb_length(m)) == (ssize_t)msgb_length(m) ? 0 : -1;
        msgb_free(m);
    }
    talloc_free(d);
    return rc;
}

int cbsp_peer_write_replace(int fd, const struct cbsp_peer_msg* m)
{
    struct osmo_cbsp_decoded* d = osmo_cbsp_decoded_alloc(ctx(), CBSP_MSGT_WRITE_REPLACE);
    struct osmo_cbsp_write_replace* w = &d->u.write_replace;
    w->msg_id = m->mid;
    w->new_serial_nr = m->serial;
    // No old serial number makes this a new message rather than the replacement of one being
    // broadcast.
    w->old_serial_nr = NULL;
    add_cell(&w->cell_list, m->lac, m->ci);
    w->is_cbs = true;
    w->u.cbs.channel_ind = CBSP_CHAN_IND_BASIC;
    w->u.cbs.category = CBSP_CATEG_NORMAL;
    w->u.cbs.rep_period = m->repetition_period;
    w->u.cbs.num_bcast_req = m->broadcasts;
    w->u.cbs.dcs = m->dcs;
    INIT_LLIST_HEAD(&w->u.cbs.msg_content);
    for (int i = 0; i < m->page_count; ++i) {
        struct osmo_cbsp_content* page = talloc_zero(d, struct osmo_cbsp_content);
        int octets = 0;
        gsm_7bit_encode_n(page->data, sizeof page->data, m->pages[i], &octets);
        // The length counts packed octets, not characters: 93 characters are 651 bits, which take
        // 82 octets.
        page->user_len = (uint8_t)octets;
        llist_add_tail(&page->list, &w->u.cbs.msg_content);
    }
    return send_decoded(fd, d);
}

int cbsp_peer_kill(int fd, const struct cbsp_peer_msg* m)
{
    struct osmo_cbsp_decoded* d = osmo_cbsp_decoded_alloc(ctx(), CBSP_MSGT_KILL);
    d->u.kill.msg_id = m->mid;
    d->u.kill.old_serial_nr = m->serial;
    // Without a channel indicator a KILL is for an emergency broadcast (TS 48.049 8.1.3.4).
    static enum cbsp_channel_ind basic = CBSP_CHAN_IND_BASIC;
    // The field is a pointer, so the value is static and outlives this call's stack frame.
    d->u.kill.channel_ind = &basic;
    add_cell(&d->u.kill.cell_list, m->lac, m->ci);
    return send_decoded(fd, d);
}

int cbsp_peer_receive(int fd, int ms)
{
    // Each pass is charged 100 ms even when poll returns early, so `ms` is a budget of polls: 250
    // allows three passes, and 0 returns a timeout without looking at the socket.
    for (int waited = 0; waited < ms; waited += 100) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) { continue; }
        struct msgb* whole = NULL;
        const int rc = osmo_cbsp_recv_buffered(ctx(), fd, &whole, &g_partial);
        // Only part of a message has arrived; it stays in g_partial and a later pass, or a later
        // call, completes it.
        if (rc == -EAGAIN) { continue; }
        if (rc <= 0) { return -1; }
        if (whole == NULL) { continue; }
        // The type from the header's first octet: libosmocore 1.7 does not decode every answer
        // osmo-bsc 1.9 sends (its KILL COMPLETE among them), and the type is all that is needed.
        const int type = msgb_length(whole) > 0 ? msgb_data(whole)[0] : -1;
        msgb_free(whole);
        return type;
    }
    return 0;
}
