/** A program of one module, which exports none of its packages, with a probe of its own. */
module app {}
