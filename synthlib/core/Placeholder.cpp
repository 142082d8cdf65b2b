namespace qo_synthlib_placeholder {}
