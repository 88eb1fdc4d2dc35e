#error "core/ is the layer without a window or a decoder: it must not include hb.h"
