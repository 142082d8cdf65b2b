// placeholder so the library has a source until the sequence model lands
namespace qo_sequence_placeholder {}
