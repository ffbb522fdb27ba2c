package org.asam.ods;

/** An iterator over the rest of an extended query's result. */
public interface ElemResultSetExtSeqIterator {
}
