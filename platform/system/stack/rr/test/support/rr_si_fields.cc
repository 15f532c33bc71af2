/*
 * Flattens two of RR's cell records into one list of name and number pairs, which a test can
 * compare field by field with tshark's reading.
 */
#include "rr_si_fields.h"

namespace rr_test {

// Both records are only read, and the list is built by value on each call, so it is a snapshot:
// call again after RR stores new system information.
std::vector<std::pair<std::string, int>> SiFieldsStored(const rr_ServPar_t& s, const rr_ReselPar_t& r)
{
    // Most values go out as stored. BsPaMfrms is kept as its coded value, two below the number of
    // multiframes, so a stored 3 is listed as 5. The two indicators come from positions, where 255
    // means none: 255 gives 0, and any other position, 0 included, gives 1.
    return {
        {"gsm_a.rr.max_retrans", s.MaxRetrans}, {"gsm_a.rr.tx_integer", s.TxInteger},
        {"gsm_a.rr.cell_barr_access", r.Cba}, {"gsm_a.rr.re", r.Re},
        {"gsm_a.rr.ext_ind", s.ExtInd}, {"gsm_a.rr.ba_ind", s.BaInd}, {"gsm_a.rr.ncc_permitted", s.NccPerm},
        {"gsm_a.rr.mscr", s.Mscr}, {"gsm_a.rr.att", s.Att}, {"gsm_a.rr.bs_ag_blks_res", s.BsAgBlksRes},
        {"gsm_a.rr.ccch_conf", s.CcchConf}, {"gsm_a.rr.bs_pa_mfrms", s.BsPaMfrms + 2}, {"gsm_a.rr.t3212", s.T3212},
        {"gsm_a.rr.pwrc", s.Pwrc}, {"gsm_a.rr.dtx_bcch", s.Dtx}, {"gsm_a.rr.radio_link_timeout", s.Rlt},
        {"gsm_a.rr.cell_reselect_hyst", s.Crh}, {"gsm_a.rr.ms_txpwr_max_cch", r.MsTxPwrMaxCcch},
        {"gsm_a.rr.acs", r.Acs}, {"gsm_a.rr.neci", s.Neci}, {"gsm_a.rr.rxlev_access_min", r.RxLevAccMin},
        {"gsm_a.rr.early_classmark_sending", s.Ecsc}, {"gsm_a.rr.gprs_indicator", r.Si13Pos != 255},
        {"gsm_a.rr.si2quater_indicator", r.Si2QPos != 255},
        {"gsm_a.rr.bcch_change_mark", s.BcchChgeMark}, {"gsm_a.rr.rac", s.Rac},
        {"gsm_a.rr.spgc_ccch_sup", s.SpgcCcchSup}, {"gsm_a.rr.priority_access_thr", s.PrioAccThr},
        {"gsm_a.rr.network_control_order", s.NcOrder}, {"gsm_a.rr.nmo", s.NwkMode},
        {"gsm_a.rr.access_burst_type", s.AccBurstType}, {"gsm_a.rr.control_ack_type", s.CtrlAckType},
        {"gsm_a.rr.bs_cv_max", s.BsCvMax}, {"gsm_a.rr.pan_dec", s.PanDec}, {"gsm_a.rr.pan_inc", s.PanInc},
        {"gsm_a.rr.pan_max", s.PanMax}, {"gsm_a.rr.alpha", s.Alpha}, {"gsm_a.rr.t_avg_w", s.TAvgW},
        {"gsm_a.rr.t_avg_t", s.TAvgT}, {"gsm_a.rr.pc_meas_chan", s.PcMeasChan}, {"gsm_a.rr.n_avg_i", s.NAvgI},
        {"gsm_a.rr.sgsnr", s.Sgsnr},
    };
}

}  // namespace rr_test
