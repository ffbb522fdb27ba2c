package org.asam.ods;

/** A column of ODS values of one type, one value (or, for the DS_ members, one sequence) a row. The member read must be the one the discriminator names. */
public final class TS_UnionSeq {
    private DataType discriminator = DataType.DT_UNKNOWN;
    private Object value;

    public TS_UnionSeq() {
    }

    public DataType discriminator() {
        return discriminator;
    }

    private void check(int wanted) {
        if (discriminator.value() != wanted) {
            throw new IllegalStateException("TS_UnionSeq holds " + discriminator + ", not DataType(" + wanted + ")");
        }
    }

    public String[] stringVal() {
        check(DataType._DT_STRING);
        return (String[]) value;
    }

    public void stringVal(String[] value) {
        discriminator = DataType.DT_STRING;
        this.value = value;
    }

    public short[] shortVal() {
        check(DataType._DT_SHORT);
        return (short[]) value;
    }

    public void shortVal(short[] value) {
        discriminator = DataType.DT_SHORT;
        this.value = value;
    }

    public float[] floatVal() {
        check(DataType._DT_FLOAT);
        return (float[]) value;
    }

    public void floatVal(float[] value) {
        discriminator = DataType.DT_FLOAT;
        this.value = value;
    }

    public boolean[] booleanVal() {
        check(DataType._DT_BOOLEAN);
        return (boolean[]) value;
    }

    public void booleanVal(boolean[] value) {
        discriminator = DataType.DT_BOOLEAN;
        this.value = value;
    }

    public byte[] byteVal() {
        check(DataType._DT_BYTE);
        return (byte[]) value;
    }

    public void byteVal(byte[] value) {
        discriminator = DataType.DT_BYTE;
        this.value = value;
    }

    public int[] longVal() {
        check(DataType._DT_LONG);
        return (int[]) value;
    }

    public void longVal(int[] value) {
        discriminator = DataType.DT_LONG;
        this.value = value;
    }

    public double[] doubleVal() {
        check(DataType._DT_DOUBLE);
        return (double[]) value;
    }

    public void doubleVal(double[] value) {
        discriminator = DataType.DT_DOUBLE;
        this.value = value;
    }

    public T_LONGLONG[] longlongVal() {
        check(DataType._DT_LONGLONG);
        return (T_LONGLONG[]) value;
    }

    public void longlongVal(T_LONGLONG[] value) {
        discriminator = DataType.DT_LONGLONG;
        this.value = value;
    }

    public T_LONGLONG[] idVal() {
        check(DataType._DT_ID);
        return (T_LONGLONG[]) value;
    }

    public void idVal(T_LONGLONG[] value) {
        discriminator = DataType.DT_ID;
        this.value = value;
    }

    public String[] dateVal() {
        check(DataType._DT_DATE);
        return (String[]) value;
    }

    public void dateVal(String[] value) {
        discriminator = DataType.DT_DATE;
        this.value = value;
    }

    public byte[][] bytestrVal() {
        check(DataType._DT_BYTESTR);
        return (byte[][]) value;
    }

    public void bytestrVal(byte[][] value) {
        discriminator = DataType.DT_BYTESTR;
        this.value = value;
    }

    public Blob[] blobVal() {
        check(DataType._DT_BLOB);
        return (Blob[]) value;
    }

    public void blobVal(Blob[] value) {
        discriminator = DataType.DT_BLOB;
        this.value = value;
    }

    public T_COMPLEX[] complexVal() {
        check(DataType._DT_COMPLEX);
        return (T_COMPLEX[]) value;
    }

    public void complexVal(T_COMPLEX[] value) {
        discriminator = DataType.DT_COMPLEX;
        this.value = value;
    }

    public T_DCOMPLEX[] dcomplexVal() {
        check(DataType._DT_DCOMPLEX);
        return (T_DCOMPLEX[]) value;
    }

    public void dcomplexVal(T_DCOMPLEX[] value) {
        discriminator = DataType.DT_DCOMPLEX;
        this.value = value;
    }

    public T_ExternalReference[] extRefVal() {
        check(DataType._DT_EXTERNALREFERENCE);
        return (T_ExternalReference[]) value;
    }

    public void extRefVal(T_ExternalReference[] value) {
        discriminator = DataType.DT_EXTERNALREFERENCE;
        this.value = value;
    }

    public int[] enumVal() {
        check(DataType._DT_ENUM);
        return (int[]) value;
    }

    public void enumVal(int[] value) {
        discriminator = DataType.DT_ENUM;
        this.value = value;
    }

    public String[][] stringSeq() {
        check(DataType._DS_STRING);
        return (String[][]) value;
    }

    public void stringSeq(String[][] value) {
        discriminator = DataType.DS_STRING;
        this.value = value;
    }

    public short[][] shortSeq() {
        check(DataType._DS_SHORT);
        return (short[][]) value;
    }

    public void shortSeq(short[][] value) {
        discriminator = DataType.DS_SHORT;
        this.value = value;
    }

    public float[][] floatSeq() {
        check(DataType._DS_FLOAT);
        return (float[][]) value;
    }

    public void floatSeq(float[][] value) {
        discriminator = DataType.DS_FLOAT;
        this.value = value;
    }

    public int[][] longSeq() {
        check(DataType._DS_LONG);
        return (int[][]) value;
    }

    public void longSeq(int[][] value) {
        discriminator = DataType.DS_LONG;
        this.value = value;
    }

    public double[][] doubleSeq() {
        check(DataType._DS_DOUBLE);
        return (double[][]) value;
    }

    public void doubleSeq(double[][] value) {
        discriminator = DataType.DS_DOUBLE;
        this.value = value;
    }

    public T_LONGLONG[][] longlongSeq() {
        check(DataType._DS_LONGLONG);
        return (T_LONGLONG[][]) value;
    }

    public void longlongSeq(T_LONGLONG[][] value) {
        discriminator = DataType.DS_LONGLONG;
        this.value = value;
    }

    public String[][] dateSeq() {
        check(DataType._DS_DATE);
        return (String[][]) value;
    }

    public void dateSeq(String[][] value) {
        discriminator = DataType.DS_DATE;
        this.value = value;
    }

    public T_COMPLEX[][] complexSeq() {
        check(DataType._DS_COMPLEX);
        return (T_COMPLEX[][]) value;
    }

    public void complexSeq(T_COMPLEX[][] value) {
        discriminator = DataType.DS_COMPLEX;
        this.value = value;
    }

    public T_DCOMPLEX[][] dcomplexSeq() {
        check(DataType._DS_DCOMPLEX);
        return (T_DCOMPLEX[][]) value;
    }

    public void dcomplexSeq(T_DCOMPLEX[][] value) {
        discriminator = DataType.DS_DCOMPLEX;
        this.value = value;
    }

    public T_ExternalReference[][] extRefSeq() {
        check(DataType._DS_EXTERNALREFERENCE);
        return (T_ExternalReference[][]) value;
    }

    public void extRefSeq(T_ExternalReference[][] value) {
        discriminator = DataType.DS_EXTERNALREFERENCE;
        this.value = value;
    }
}
