package org.asam.ods;

/** A binary large object with a header. */
public interface Blob {
}
